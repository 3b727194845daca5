/*
 * Answers DPI questions for a window and for the system. When the running user32 has the
 * per-window and per-system calls, it uses them; otherwise it reads LOGPIXELSX from the screen DC.
 * Each function caches its lookup in a function-local static, so the export is searched for only
 * once.
 */
#include "app/dpi_scale.h"

#include "app/win32_handles.h"

namespace qw::app {
namespace {

// Looked up at run time: these exist from Windows 10 1607 on, and the program also runs on older systems.
template <typename Function>
Function user32_function(const char* name) {
  // Yields null when the running user32 lacks the export, and every caller checks for that before
  // calling.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

UINT screen_dpi() {
  const WindowDc screen(nullptr);
  const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSX);
  // A reading of zero or less falls back to 96, so scaled() lengths never collapse to 0.
  return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

}  // namespace

UINT dpi_of_window(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto get_dpi_for_window = user32_function<GetDpiForWindowFunction>("GetDpiForWindow");
  if (get_dpi_for_window != nullptr && window != nullptr) {
    const UINT dpi = get_dpi_for_window(window);
    // A 0 answer, as for an invalid window, falls through to the screen's DPI.
    if (dpi > 0) return dpi;
  }
  return screen_dpi();
}

UINT system_dpi() {
  using GetDpiForSystemFunction = UINT(WINAPI*)();
  static const auto get_dpi_for_system = user32_function<GetDpiForSystemFunction>("GetDpiForSystem");
  if (get_dpi_for_system != nullptr) {
    const UINT dpi = get_dpi_for_system();
    if (dpi > 0) return dpi;
  }
  return screen_dpi();
}

void adjust_window_rect_for_dpi(RECT& client, DWORD style, DWORD extended_style, UINT dpi) {
  using AdjustForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = user32_function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
  // When the DPI-aware call is missing or fails, the plain call sizes the frame at the system's
  // DPI and ignores dpi.
  if (adjust_for_dpi == nullptr || !adjust_for_dpi(&client, style, TRUE, extended_style, dpi)) {
    AdjustWindowRectEx(&client, style, TRUE, extended_style);
  }
}

}  // namespace qw::app
