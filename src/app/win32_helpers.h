// Small pieces the windows of ours share: the object behind a window, found again from its handle;
// the class registration; the format of the bitmaps they draw into.
#pragma once

#include <windows.h>

#include <string>

#include "app/win32_handles.h"

namespace qw::app {

// The object whose address was CreateWindowExW's last argument: kept with the window at
// WM_NCCREATE and read back for every later message; nullptr for the messages before that one.
template <typename Object>
Object* window_object(HWND window, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* object = static_cast<Object*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    return object;
  }
  return reinterpret_cast<Object*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Runs one message's handler for a window procedure. An exception (memory ran out) must never unwind
// into the system's code that called the procedure: the message then ends as handled, and a window
// being created fails to be created.
template <typename Handler>
LRESULT handle_without_exceptions(UINT message, Handler&& handler) noexcept {
  try {
    return handler();
  } catch (...) {
    return message == WM_CREATE ? -1 : 0;
  }
}

// The one shape of this program's window procedures (a window class per C++ class, `this` passed as
// CreateWindowExW's last argument): the object is kept with its window from WM_NCCREATE on and
// finds its handle in window_; every message goes through the exception guard to
// Derived::handle_message; after WM_NCDESTROY has been handled the two let go of each other, so a
// message that comes later (none should) goes to DefWindowProcW and never to a destroyed object.
template <typename Derived>
class BaseWindow {
 protected:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Derived* self = window_object<Derived>(window, message, lparam);
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    if (message == WM_NCCREATE) self->window_ = window;
    const LRESULT result =
        handle_without_exceptions(message, [&] { return self->handle_message(message, wparam, lparam); });
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      self->window_ = nullptr;
    }
    return result;
  }

  HWND window_ = nullptr;
};

// Whether `message` is a new press of Esc on `window` or one of its controls, the press that closes
// it. A key held down repeats its WM_KEYDOWN (bit 30 of lParam: the key was already down), and once
// the first press has closed a window (the settings window, a message box, the overlay) the repeats
// go to the window that is active next: they were never meant for it and must not close it too.
inline bool is_escape_press_for(HWND window, const MSG& message) {
  constexpr LPARAM kKeyWasDown = LPARAM{1} << 30;
  if (window == nullptr || message.message != WM_KEYDOWN || message.wParam != VK_ESCAPE) return false;
  if ((message.lParam & kKeyWasDown) != 0) return false;
  return message.hwnd == window || IsChild(window, message.hwnd);
}

// A control's whole text, and whether a check box is ticked: what both windows read of their controls.
inline std::wstring window_text(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Keeps a control from drawing while it changes, then has it drawn once, frame and scroll bars included,
// in the next paint. DefWindowProc's own WM_SETREDRAW is used, not the control's: it takes the visible
// style away, which is what stops the scroll bars too. Under Wine an edit control draws both of them
// each time it updates them, four times for one change of its text (about 10 ms).
class DrawingPaused {
 public:
  explicit DrawingPaused(HWND control)
      : control_(control), was_visible_((GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0) {
    if (was_visible_) DefWindowProcW(control_, WM_SETREDRAW, FALSE, 0);
  }
  ~DrawingPaused() {
    if (!was_visible_) return;
    DefWindowProcW(control_, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(control_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
  }
  DrawingPaused(const DrawingPaused&) = delete;
  DrawingPaused& operator=(const DrawingPaused&) = delete;

 private:
  HWND control_;
  bool was_visible_;
};

inline bool is_checked(HWND check_box) { return SendMessageW(check_box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

inline void set_checked(HWND check_box, bool checked) {
  SendMessageW(check_box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Registers a class of this program once (a second call finds it registered). `background` may be
// null for windows that paint all of themselves.
inline bool register_window_class(const wchar_t* name, WNDPROC procedure, HBRUSH background) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  if (GetClassInfoExW(instance, name, &window_class)) return true;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = background;
  window_class.lpszClassName = name;
  return RegisterClassExW(&window_class) != 0;
}

// The format of a device-independent bitmap whose rows run from the top down.
inline BITMAPINFO top_down_dib_format(int width, int height, WORD bits_per_pixel) {
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = bits_per_pixel;
  format.bmiHeader.biCompression = BI_RGB;
  return format;
}

// The controls' font: `pixel_height` pixels high, of `face` in `charset`.
inline UniqueFont make_font(int pixel_height, BYTE charset, const wchar_t* face) {
  LOGFONTW font{};
  font.lfHeight = -pixel_height;
  font.lfCharSet = charset;
  font.lfQuality = CLEARTYPE_QUALITY;
  lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
  return UniqueFont(CreateFontIndirectW(&font));
}

}  // namespace qw::app
