// The capture overlay: a borderless topmost window over the whole virtual screen (every monitor,
// negative origins included) showing the screen frozen as it was when it opened. The user drags a
// rectangle with the left button, a red outline following; the release hands the selected pixels,
// cut from the frozen picture, to the owner. The right button or Esc closes it without a selection.
#pragma once

#include <windows.h>

#include <functional>

#include "app/win32_helpers.h"
#include "app/win32_handles.h"
#include "common/screen_geometry.h"
#include "common/screen_picture.h"
#include "recognition/process_state.h"

namespace qw::app {

inline constexpr wchar_t kCaptureOverlayClass[] = L"QingwuOcrCaptureOverlay";

class CaptureOverlay : private BaseWindow<CaptureOverlay> {
 public:
  // Receives the selection after the overlay has closed; an empty picture for a click without a drag.
  using SelectionHandler = std::function<void(Picture24 selection)>;

  CaptureOverlay(ProcessState& state, SelectionHandler on_selected);
  ~CaptureOverlay();
  CaptureOverlay(const CaptureOverlay&) = delete;
  CaptureOverlay& operator=(const CaptureOverlay&) = delete;

  // Freezes the screen and opens the overlay owned by `owner`; when one is open, only activates it.
  void open_or_activate(HWND owner);
  HWND hwnd() const { return window_; }

 private:
  friend BaseWindow;
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);

  bool freeze_screen();
  void on_paint();
  void on_left_down(ScreenPoint client);
  void on_mouse_move(ScreenPoint client);
  void on_left_up(ScreenPoint client);
  void on_destroy();
  void close();

  // The outline of the current drag, in client coordinates (empty when none is drawn), and the
  // screen area it covers, for repainting only where it was and where it goes.
  ScreenRect outline_at(ScreenPoint client) const;
  void invalidate_outline(const ScreenRect& outline);

  ProcessState& state_;
  SelectionHandler on_selected_;
  ScreenRect screen_;  // the virtual screen the overlay covers, in physical pixels
  Picture24 frozen_pixels_;  // the selection is cut from these
  // Each bitmap stays selected into the DC declared after it, which goes first, so it can be deleted.
  UniqueBitmap frozen_bitmap_;  // the same picture, ready to paint
  UniqueMemoryDc frozen_dc_;
  UniqueBitmap buffer_bitmap_;  // each paint is composed here, then copied to the screen at once
  UniqueMemoryDc buffer_dc_;
  UniqueBrush outline_brush_;
  UniqueIcon cursor_;
  ScreenRect outline_;  // client coordinates of the outline drawn last, empty when none
  HWND active_before_ = nullptr;  // the window that was active when the overlay opened
};

// Our 32 x 32 colour arrow with its tip, the hot spot, at (8, 3).
UniqueIcon make_capture_cursor();

}  // namespace qw::app
