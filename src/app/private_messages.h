// The program's own window messages, in one place so that no two can share a number.
#pragma once

#include <windows.h>

namespace qw::app {

// A worker's owned payload for the main window (Win32Display::post, taken on the UI thread): every
// worker's output travels this way, the settings window's token answer too.
inline constexpr UINT kDisplayEventMessage = WM_APP + 1;

}  // namespace qw::app
