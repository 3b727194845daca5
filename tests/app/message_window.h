// A message-only window for the window program's unit tests: enough to own hotkeys and receive
// posted payloads.
#pragma once

#include <windows.h>

#include <string>

#include "app/win32_display.h"
#include "app/win32_handles.h"

namespace qw::app {

class MessageWindow : public DisplayWindow {
 public:
  MessageWindow()
      : window_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}
  HWND display_hwnd() const override { return window_.get(); }
  std::string result_box_text() const override { return ""; }

 private:
  UniqueWindow window_;
};

}  // namespace qw::app
