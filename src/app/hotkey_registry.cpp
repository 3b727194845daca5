#include "app/hotkey_registry.h"

namespace qw::app {

int HotkeyRegistry::register_hotkey(HWND window, UINT modifiers, UINT virtual_key, FeedbackEvent feedback) {
  const int hotkey_id = next_id_++;
  handed_out_ids_.insert(hotkey_id);
  feedback_ = std::move(feedback);
  if (!RegisterHotKey(window, hotkey_id, modifiers, virtual_key)) return 0;
  registered_ids_.insert(hotkey_id);
  return hotkey_id;
}

void HotkeyRegistry::release(HWND window, int hotkey_id) {
  if (hotkey_id == 0) return;
  UnregisterHotKey(window, hotkey_id);
  registered_ids_.erase(hotkey_id);
}

bool HotkeyRegistry::deliver(int hotkey_id) const {
  if (handed_out_ids_.count(hotkey_id) == 0) return false;
  // A copy: the handler may register again (the settings window's 保存热键) while it runs.
  const FeedbackEvent feedback = feedback_;
  if (feedback) feedback();
  return true;
}

}  // namespace qw::app
