// The capture hotkey's registration: system-wide hotkeys for one window, each registration under a
// new identifier (33001 for the first of the run, one more for each further one, never reused, a
// failed registration using one up as well). WM_HOTKEY for an identifier handed out here raises the
// feedback event given at the latest registration.
#pragma once

#include <windows.h>

#include <functional>
#include <set>

namespace qw::app {

inline constexpr int kFirstHotkeyId = 33001;

class HotkeyRegistry {
 public:
  using FeedbackEvent = std::function<void()>;

  // RegisterHotKey(window, new identifier, modifiers, key): the identifier, or 0 when it failed.
  int register_hotkey(HWND window, UINT modifiers, UINT virtual_key, FeedbackEvent feedback);
  // UnregisterHotKey; an identifier of 0 (a failed registration) releases nothing.
  void release(HWND window, int hotkey_id);
  // For the window's WM_HOTKEY: raises the feedback event when the identifier is one of ours.
  // True when it was.
  bool deliver(int hotkey_id) const;
  bool has_registrations() const { return !registered_ids_.empty(); }

 private:
  int next_id_ = kFirstHotkeyId;
  std::set<int> handed_out_ids_;
  std::set<int> registered_ids_;
  FeedbackEvent feedback_;
};

}  // namespace qw::app
