#include "app/capture_overlay.h"

#include <windowsx.h>

#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "app/win32_helpers.h"

namespace qw::app {
namespace {

constexpr int kOutlineWidth = 2;
constexpr COLORREF kOutlineColour = RGB(255, 0, 0);

// GetDpiForMonitor lives in shcore.dll from Windows 8.1 on; before that every monitor has the
// system's DPI.
UINT monitor_dpi(HMONITOR monitor) {
  using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto get_dpi_for_monitor = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");  // kept loaded for the run
    return shcore ? reinterpret_cast<GetDpiForMonitorFunction>(
                        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  UINT dpi_x = 0;
  UINT dpi_y = 0;
  if (get_dpi_for_monitor != nullptr && SUCCEEDED(get_dpi_for_monitor(monitor, 0, &dpi_x, &dpi_y))) return dpi_x;
  WindowDc screen(nullptr);
  return static_cast<UINT>(GetDeviceCaps(screen.get(), LOGPIXELSX));
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM monitors) noexcept {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (GetMonitorInfoW(monitor, &info)) {
    const RECT& r = info.rcMonitor;
    try {
      reinterpret_cast<std::vector<Monitor>*>(monitors)->push_back(
          {{r.left, r.top, r.right, r.bottom}, static_cast<int>(monitor_dpi(monitor))});
    } catch (...) {
      return FALSE;  // memory ran out: no exception may unwind into the system's enumeration
    }
  }
  return TRUE;
}

// The monitors as this per-monitor DPI aware program sees them: physical pixels.
std::vector<Monitor> system_monitors() {
  std::vector<Monitor> monitors;
  EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

ScreenPoint message_point(LPARAM lparam) { return {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}; }

}  // namespace

CaptureOverlay::CaptureOverlay(ProcessState& state, SelectionHandler on_selected)
    : state_(state), on_selected_(std::move(on_selected)) {}

CaptureOverlay::~CaptureOverlay() { close(); }

void CaptureOverlay::open_or_activate(HWND owner) {
  if (window_ != nullptr) {
    SetForegroundWindow(window_);
    return;
  }
  // A drag cut short by Esc or the right button must not go on in the next overlay.
  state_.drag_flag = 0;
  active_before_ = GetForegroundWindow();
  outline_ = {};
  // The overlay paints every pixel itself; the cursor is set for each move (WM_SETCURSOR).
  if (!register_window_class(kCaptureOverlayClass, window_procedure, nullptr)) return;
  // The screen is frozen before the overlay exists: nothing of ours is in the picture.
  if (!freeze_screen()) {
    on_destroy();  // frees whatever part of the picture was made
    return;
  }
  if (!cursor_) cursor_ = make_capture_cursor();
  if (!outline_brush_) outline_brush_.reset(CreateSolidBrush(kOutlineColour));

  // Owned by the main window: no taskbar button, and it goes when the main window goes.
  CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kCaptureOverlayClass, L"", WS_POPUP, screen_.left, screen_.top,
                  screen_.width(), screen_.height(), owner, nullptr, GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) {
    on_destroy();
    return;
  }
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  UpdateWindow(window_);
}

bool CaptureOverlay::freeze_screen() {
  screen_ = virtual_screen(system_monitors());
  if (screen_.empty()) screen_ = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  const int width = screen_.width();
  const int height = screen_.height();

  WindowDc screen(nullptr);
  frozen_bitmap_.reset(CreateCompatibleBitmap(screen.get(), width, height));
  frozen_dc_.reset(CreateCompatibleDC(screen.get()));
  buffer_bitmap_.reset(CreateCompatibleBitmap(screen.get(), width, height));
  buffer_dc_.reset(CreateCompatibleDC(screen.get()));
  if (!frozen_bitmap_ || !frozen_dc_ || !buffer_bitmap_ || !buffer_dc_) return false;

  HGDIOBJ original = SelectObject(frozen_dc_.get(), frozen_bitmap_.get());
  BitBlt(frozen_dc_.get(), 0, 0, width, height, screen.get(), screen_.left, screen_.top, SRCCOPY | CAPTUREBLT);
  // GetDIBits wants the bitmap out of every DC while it reads.
  SelectObject(frozen_dc_.get(), original);
  frozen_pixels_ = Picture24{width, height, {}};
  frozen_pixels_.pixels.resize(frozen_pixels_.stride() * static_cast<std::size_t>(height));
  BITMAPINFO format = top_down_dib_format(width, height, 24);  // as Picture24 holds its rows
  const int rows = GetDIBits(frozen_dc_.get(), frozen_bitmap_.get(), 0, static_cast<UINT>(height),
                             frozen_pixels_.pixels.data(), &format, DIB_RGB_COLORS);
  SelectObject(frozen_dc_.get(), frozen_bitmap_.get());
  SelectObject(buffer_dc_.get(), buffer_bitmap_.get());
  return rows == height;
}

LRESULT CaptureOverlay::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // every paint covers its area with the frozen picture
    case WM_PAINT:
      on_paint();
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lparam) == HTCLIENT && cursor_) {
        SetCursor(cursor_.get());
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
      on_left_down(message_point(lparam));
      return 0;
    case WM_MOUSEMOVE:
      on_mouse_move(message_point(lparam));
      return 0;
    case WM_LBUTTONUP:
      on_left_up(message_point(lparam));
      return 0;
    case WM_RBUTTONUP:
      close();
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE) {
        close();
        return 0;
      }
      break;
    case WM_DPICHANGED:
      return 0;  // the overlay keeps covering the virtual screen, pixel for pixel
    case WM_DESTROY:
      on_destroy();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void CaptureOverlay::on_paint() {
  const PaintScope paint(window_);
  const HDC dc = paint.dc();
  const RECT& area = paint.area();
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  BitBlt(buffer_dc_.get(), area.left, area.top, width, height, frozen_dc_.get(), area.left, area.top, SRCCOPY);
  if (!outline_.empty()) {
    const ScreenRect& o = outline_;
    const RECT sides[] = {{o.left, o.top, o.right, o.top + kOutlineWidth},
                          {o.left, o.bottom - kOutlineWidth, o.right, o.bottom},
                          {o.left, o.top, o.left + kOutlineWidth, o.bottom},
                          {o.right - kOutlineWidth, o.top, o.right, o.bottom}};
    for (const RECT& side : sides) FillRect(buffer_dc_.get(), &side, outline_brush_.get());
  }
  BitBlt(dc, area.left, area.top, width, height, buffer_dc_.get(), area.left, area.top, SRCCOPY);
}

// The outline runs just outside the selection, so every selected pixel stays in view.
ScreenRect CaptureOverlay::outline_at(ScreenPoint client) const {
  const ScreenPoint start{state_.drag_start.x - screen_.left, state_.drag_start.y - screen_.top};
  const ScreenRect selection = selection_rectangle(start, client);
  return {selection.left - kOutlineWidth, selection.top - kOutlineWidth, selection.right + kOutlineWidth,
          selection.bottom + kOutlineWidth};
}

void CaptureOverlay::invalidate_outline(const ScreenRect& o) {
  if (o.empty()) return;
  const RECT sides[] = {{o.left, o.top, o.right, o.top + kOutlineWidth},
                        {o.left, o.bottom - kOutlineWidth, o.right, o.bottom},
                        {o.left, o.top, o.left + kOutlineWidth, o.bottom},
                        {o.right - kOutlineWidth, o.top, o.right, o.bottom}};
  for (const RECT& side : sides) InvalidateRect(window_, &side, FALSE);
}

void CaptureOverlay::on_left_down(ScreenPoint client) {
  SetCapture(window_);
  state_.drag_flag = 1;
  // The message's own position: what the cursor was when the button went down, also under Wine.
  state_.drag_start = overlay_point_to_screen(client, screen_);
}

void CaptureOverlay::on_mouse_move(ScreenPoint client) {
  if (state_.drag_flag != 1) return;
  const ScreenRect next = outline_at(client);
  if (next == outline_) return;
  invalidate_outline(outline_);
  outline_ = next;
  invalidate_outline(outline_);
}

void CaptureOverlay::on_left_up(ScreenPoint client) {
  // A release whose press was not on this overlay has no start point of its own.
  if (state_.drag_flag != 1) return;
  ReleaseCapture();
  state_.drag_flag = 0;
  state_.capture_rectangle = selection_rectangle(state_.drag_start, overlay_point_to_screen(client, screen_));
  Picture24 selection = cut_picture(frozen_pixels_, picture_area(state_.capture_rectangle, screen_));
  close();
  on_selected_(std::move(selection));
}

void CaptureOverlay::close() {
  if (window_ == nullptr) return;
  // The user goes on where they were (the settings window, say), not in whichever window the
  // system picks once the overlay is gone.
  if (active_before_ != nullptr && active_before_ != window_ && IsWindow(active_before_)) {
    SetForegroundWindow(active_before_);
  }
  DestroyWindow(window_);
}

void CaptureOverlay::on_destroy() {
  if (GetCapture() == window_) ReleaseCapture();
  // The frozen screen can be large (every monitor): it lives only while the overlay does.
  buffer_dc_.reset();
  buffer_bitmap_.reset();
  frozen_dc_.reset();
  frozen_bitmap_.reset();
  frozen_pixels_ = {};
  outline_ = {};
}

UniqueIcon make_capture_cursor() {
  constexpr int kSize = 32;
  constexpr COLORREF kTransparent = RGB(255, 0, 255);
  const BITMAPINFO format = top_down_dib_format(kSize, kSize, 32);
  void* bits = nullptr;
  UniqueBitmap colour(CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0));
  const std::vector<std::uint8_t> opaque_mask(kSize * kSize / 8, 0);  // the alpha decides, not the mask
  UniqueBitmap mask(CreateBitmap(kSize, kSize, 1, 1, opaque_mask.data()));
  UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
  if (!colour || !mask || !dc || bits == nullptr) return {};
  {
    ScopedSelection bitmap(dc.get(), colour.get());
    UniqueBrush background(CreateSolidBrush(kTransparent));
    const RECT all{0, 0, kSize, kSize};
    FillRect(dc.get(), &all, background.get());
    // The tip at the hot spot (8, 3).
    const POINT arrow[] = {{8, 3}, {8, 26}, {13, 21}, {17, 29}, {20, 28}, {16, 20}, {23, 20}};
    UniqueBrush fill(CreateSolidBrush(RGB(230, 30, 30)));
    UniqueHandle<HPEN, DeleteGdiObject> edge(CreatePen(PS_SOLID, 1, RGB(255, 255, 255)));
    ScopedSelection fill_selection(dc.get(), fill.get());
    ScopedSelection edge_selection(dc.get(), edge.get());
    Polygon(dc.get(), arrow, static_cast<int>(std::size(arrow)));
    GdiFlush();
  }
  // GDI leaves alpha at 0: the background becomes transparent, the arrow opaque.
  auto* pixels = static_cast<std::uint32_t*>(bits);
  for (int i = 0; i < kSize * kSize; ++i) {
    const std::uint32_t rgb = pixels[i] & 0x00FFFFFF;
    pixels[i] = rgb == 0x00FF00FF ? 0 : (rgb | 0xFF000000);
  }
  ICONINFO info{};
  info.fIcon = FALSE;
  info.xHotspot = 8;
  info.yHotspot = 3;
  info.hbmMask = mask.get();
  info.hbmColor = colour.get();
  return UniqueIcon(CreateIconIndirect(&info));  // copies both bitmaps; ours go at the end of scope
}

}  // namespace qw::app
