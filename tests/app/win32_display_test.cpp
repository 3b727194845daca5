// The Win32 display's hand-over of workers' payloads to the window.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "app/win32_display.h"
#include "message_window.h"

namespace qw::app {
namespace {

TEST(Win32Display, WritesArriveInOrderAndAreDroppedOnceTheWindowIsGone) {
  MessageWindow window;
  Win32Display display;
  display.attach(window);
  // The writes come from another thread, as a worker's would, and joining first means both are
  // posted before the loop reads the queue.
  std::thread worker([&display] {
    display.set_title("one");
    display.append_result_text("two");
  });
  worker.join();
  std::vector<std::string> received;
  MSG message;
  // Only kEventMessage messages for the display's window are drained, in posting order, and each
  // lParam goes to take_event to get its payload back.
  while (PeekMessageW(&message, window.display_hwnd(), Win32Display::kEventMessage, Win32Display::kEventMessage,
                      PM_REMOVE)) {
    received.push_back(Win32Display::take_event(message.lParam)->text);
  }
  EXPECT_EQ(received, (std::vector<std::string>{"one", "two"}));

  // The check below shows that neither this queued message nor the write after detach is left
  // waiting for the window.
  display.set_title("queued when the window goes");
  display.detach();  // frees it
  display.set_title("after");
  EXPECT_FALSE(PeekMessageW(&message, window.display_hwnd(), Win32Display::kEventMessage,
                            Win32Display::kEventMessage, PM_REMOVE));
}


}  // namespace
}  // namespace qw::app
