// Designed places are pixels at 96 DPI; windows show them at their monitor's DPI.
#pragma once

#include <windows.h>

namespace qw::app {

constexpr UINT kDesignDpi = 96;

// A designed length at `dpi`, rounded to the nearest pixel.
inline int scaled(int designed, UINT dpi) { return MulDiv(designed, static_cast<int>(dpi), kDesignDpi); }

// The DPI the window is shown at (its monitor's under per-monitor awareness); the system's DPI
// where the system has no per-window DPI.
UINT dpi_of_window(HWND window);
// The DPI of the primary monitor, for sizing a window before it exists.
UINT system_dpi();
// AdjustWindowRectExForDpi for a window with a menu bar: grows `client` to the outer rectangle at
// `dpi` (at the system's DPI where the system cannot tell one DPI from another).
void adjust_window_rect_for_dpi(RECT& client, DWORD style, DWORD extended_style, UINT dpi);

}  // namespace qw::app
