// The program's own window messages, in one place so that no two can share a number.
#pragma once

#include <windows.h>

namespace qw::app {

// A worker's owned payload for the main window (Win32Display::post, taken on the UI thread).
inline constexpr UINT kDisplayEventMessage = WM_APP + 1;
// The settings window's token fetch has ended; its answer waits in the window's slot.
inline constexpr UINT kTokenAnsweredMessage = WM_APP + 20;

}  // namespace qw::app
