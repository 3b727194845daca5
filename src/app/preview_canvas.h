// 画板1, the preview canvas: a child window without a border that shows one picture centred,
// scaled down proportionally when it is larger than the canvas and never enlarged, on the
// button-face colour.
#pragma once

#include <windows.h>

#include <optional>

#include "app/win32_helpers.h"
#include "app/wic_picture.h"
#include "common/bytes.h"

namespace qw::app {

class PreviewCanvas : private BaseWindow<PreviewCanvas> {
 public:
  PreviewCanvas() = default;
  PreviewCanvas(const PreviewCanvas&) = delete;
  PreviewCanvas& operator=(const PreviewCanvas&) = delete;

  // Creates the canvas, hidden, as a child of `parent` (destroyed with it).
  bool create(HWND parent, int control_id, const RECT& place);
  HWND hwnd() const { return window_; }

  // Shows these bytes from now on; bytes that are no picture leave the canvas empty.
  void set_picture(const Bytes& picture_bytes);
  // Shows these pixels from now on (a capture's, with no codec between).
  void set_picture(const Picture24& pixels);
  void show_at(const RECT& place);
  void hide();

 private:
  friend BaseWindow;
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void on_paint();

  std::optional<DecodedPicture> picture_;
};

// Where a picture of `width` × `height` is drawn inside `canvas`: centred, scaled down to fit when
// larger, never enlarged.
RECT fitted_picture_place(const RECT& canvas, int width, int height);

}  // namespace qw::app
