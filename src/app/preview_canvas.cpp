#include "app/preview_canvas.h"

#include <algorithm>

#include "app/win32_handles.h"
#include "app/win32_helpers.h"

namespace qw::app {
namespace {

constexpr wchar_t kClassName[] = L"QingwuPreviewCanvas";

}  // namespace

RECT fitted_picture_place(const RECT& canvas, int width, int height) {
  const int canvas_width = canvas.right - canvas.left;
  const int canvas_height = canvas.bottom - canvas.top;
  int drawn_width = width;
  int drawn_height = height;
  if (width > canvas_width || height > canvas_height) {
    // The smaller of the two ratios keeps the whole picture inside and its proportions intact.
    if (static_cast<long long>(canvas_width) * height <= static_cast<long long>(canvas_height) * width) {
      drawn_width = canvas_width;
      drawn_height = static_cast<int>(static_cast<long long>(height) * canvas_width / width);
    } else {
      drawn_height = canvas_height;
      drawn_width = static_cast<int>(static_cast<long long>(width) * canvas_height / height);
    }
  }
  const int left = canvas.left + (canvas_width - drawn_width) / 2;
  const int top = canvas.top + (canvas_height - drawn_height) / 2;
  return RECT{left, top, left + drawn_width, top + drawn_height};
}

bool PreviewCanvas::create(HWND parent, int control_id, const RECT& place) {
  // No class background: WM_PAINT fills the whole canvas.
  if (!register_window_class(kClassName, &PreviewCanvas::window_procedure, nullptr)) return false;
  window_ = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_CLIPSIBLINGS, place.left, place.top,
                            place.right - place.left, place.bottom - place.top, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id)), GetModuleHandleW(nullptr), this);
  return window_ != nullptr;
}

void PreviewCanvas::set_picture(const Bytes& picture_bytes) {
  picture_ = decode_picture(picture_bytes);
  if (window_ != nullptr) InvalidateRect(window_, nullptr, TRUE);
}

void PreviewCanvas::set_picture(const Picture24& pixels) {
  picture_ = picture_of_pixels(pixels);
  if (window_ != nullptr) InvalidateRect(window_, nullptr, TRUE);
}

void PreviewCanvas::show_at(const RECT& place) {
  // Above its siblings: it is laid over the result box.
  SetWindowPos(window_, HWND_TOP, place.left, place.top, place.right - place.left, place.bottom - place.top,
               SWP_SHOWWINDOW);
  InvalidateRect(window_, nullptr, TRUE);
}

void PreviewCanvas::hide() {
  // What the canvas covered is drawn in the next paint, not at once: the system's immediate redraw of
  // the result box beneath (its frame and scroll bars, about 5 ms under Wine) would come again as soon
  // as the result's text goes in.
  RECT covered{};
  GetWindowRect(window_, &covered);
  const HWND parent = GetParent(window_);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&covered), 2);
  SetWindowPos(window_, nullptr, 0, 0, 0, 0,
               SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  RedrawWindow(parent, &covered, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void PreviewCanvas::on_paint() {
  const PaintScope paint(window_);
  RECT client{};
  GetClientRect(window_, &client);
  FillRect(paint.dc(), &client, GetSysColorBrush(COLOR_BTNFACE));
  if (!picture_) return;
  const RECT place = fitted_picture_place(client, picture_->width, picture_->height);
  const UniqueMemoryDc source(CreateCompatibleDC(paint.dc()));
  const ScopedSelection selection(source.get(), picture_->bitmap.get());
  SetStretchBltMode(paint.dc(), HALFTONE);
  SetBrushOrgEx(paint.dc(), 0, 0, nullptr);
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // The pixels are premultiplied, so a transparent picture shows the canvas colour behind it.
  AlphaBlend(paint.dc(), place.left, place.top, place.right - place.left, place.bottom - place.top, source.get(), 0, 0,
             picture_->width, picture_->height, blend);
}

LRESULT PreviewCanvas::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      on_paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the whole canvas
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace qw::app
