// The hotkey registry's identifiers, run under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/hotkey_registry.h"
#include "message_window.h"

namespace qw::app {
namespace {

TEST(HotkeyRegistry, EveryRegistrationUsesUpAnIdentifierAndFailuresGiveZero) {
  MessageWindow window;
  HotkeyRegistry hotkeys;
  int raised = 0;
  const auto feedback = [&raised] { ++raised; };
  const int first = hotkeys.register_hotkey(window.display_hwnd(), 0, VK_F5, feedback);
  // The same key once more cannot be registered: 0, and its identifier is gone for good.
  const int taken = hotkeys.register_hotkey(window.display_hwnd(), 0, VK_F5, feedback);
  hotkeys.release(window.display_hwnd(), first);
  const int third = hotkeys.register_hotkey(window.display_hwnd(), 0, VK_F5, feedback);
  EXPECT_EQ(first, kFirstHotkeyId);
  EXPECT_EQ(taken, 0);
  EXPECT_EQ(third, kFirstHotkeyId + 2);

  EXPECT_TRUE(hotkeys.deliver(kFirstHotkeyId + 1));  // handed out, though its registration failed
  EXPECT_TRUE(hotkeys.deliver(third));
  EXPECT_FALSE(hotkeys.deliver(kFirstHotkeyId + 3));
  EXPECT_FALSE(hotkeys.deliver(1));
  EXPECT_EQ(raised, 2);
  hotkeys.release(window.display_hwnd(), third);
  EXPECT_FALSE(hotkeys.has_registrations());
}


}  // namespace
}  // namespace qw::app
