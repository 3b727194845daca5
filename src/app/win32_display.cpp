/*
 * Carries each write of a worker to the main window as a heap DisplayEvent posted while holding
 * mutex_, for the UI thread to apply later. attach and detach switch the target under that same
 * lock. post checks target_ and posts in one critical section, so once detach has cleared the
 * target, draining the queue catches every payload already sent. The batch texts are copies kept
 * under the lock so that any thread can read them. choose_folder and result_text use window_
 * directly.
 */
#include "app/win32_display.h"

#include <shlobj.h>

#include "app/wide_text.h"
#include "app/win32_handles.h"
#include "common/paths.h"

namespace qw::app {

void Win32Display::attach(DisplayWindow& window) {
  std::lock_guard lock(mutex_);
  window_ = &window;
  target_ = window.display_hwnd();
}

void Win32Display::detach() {
  HWND window = nullptr;
  {
    std::lock_guard lock(mutex_);
    window = std::exchange(target_, nullptr);
    window_ = nullptr;
  }
  // Never attached, or already detached: there is no queue to empty.
  if (window == nullptr) return;
  // Nothing is posted any more, so this empties the queue of our payloads for good.
  MSG message;
  while (PeekMessageW(&message, window, kEventMessage, kEventMessage, PM_REMOVE)) take_event(message.lParam);
}

// post released this pointer into the queue, and wrapping it here ties its lifetime to the
// returned owner. A discarded result therefore frees the payload, which is what detach's drain
// loop relies on.
std::unique_ptr<DisplayEvent> Win32Display::take_event(LPARAM lparam) {
  return std::unique_ptr<DisplayEvent>(reinterpret_cast<DisplayEvent*>(lparam));
}

void Win32Display::post(DisplayEvent::Kind kind, std::string text, std::string title, std::uint64_t token_fetch) {
  auto event = std::make_unique<DisplayEvent>(DisplayEvent{kind, std::move(text), std::move(title), token_fetch});
  // Posted under the lock, so detach() never misses a payload that is on its way.
  std::lock_guard lock(mutex_);
  // Dropped after detach; leaving scope frees the event through its unique_ptr.
  if (target_ == nullptr) return;
  // When PostMessageW fails the event stays owned here and is freed at return, so nothing leaks.
  if (PostMessageW(target_, kEventMessage, 0, reinterpret_cast<LPARAM>(event.get()))) {
    event.release();  // the UI thread frees it (take_event)
  }
}

void Win32Display::set_batch_texts(const std::string& concurrency, const std::string& retries) {
  std::lock_guard lock(mutex_);
  concurrency_text_ = concurrency;
  retries_text_ = retries;
}

void Win32Display::set_title(const std::string& text) { post(DisplayEvent::Kind::set_title, text); }
void Win32Display::set_result_text(const std::string& text) { post(DisplayEvent::Kind::set_result_text, text); }
void Win32Display::append_result_text(const std::string& text) { post(DisplayEvent::Kind::append_result_text, text); }
void Win32Display::set_preview_visible(bool visible) {
  post(visible ? DisplayEvent::Kind::show_preview : DisplayEvent::Kind::hide_preview);
}
void Win32Display::copy_result_to_clipboard() { post(DisplayEvent::Kind::copy_result); }
void Win32Display::open_address(const std::string& address) { post(DisplayEvent::Kind::open_address, address); }
void Win32Display::show_message(const std::string& title, const std::string& text) {
  post(DisplayEvent::Kind::show_message, text, title);
}
void Win32Display::show_notice(const std::string& text) { post(DisplayEvent::Kind::show_notice, text); }
void Win32Display::engine_load_ended() { post(DisplayEvent::Kind::engine_load_ended); }
void Win32Display::token_answered(std::uint64_t token_fetch, const Bytes& answer) {
  // The raw answer bytes travel as the event's text; an empty answer (none) arrives as empty text.
  post(DisplayEvent::Kind::token_answered, std::string(answer.begin(), answer.end()), {}, token_fetch);
}
void Win32Display::wake() { post(DisplayEvent::Kind::batch_worker_ended); }

std::string Win32Display::concurrency_text() {
  std::lock_guard lock(mutex_);
  return concurrency_text_;
}

std::string Win32Display::retries_text() {
  std::lock_guard lock(mutex_);
  return retries_text_;
}

std::optional<std::filesystem::path> Win32Display::choose_folder(const std::string& title) {
  const std::wstring wide_title = wide(title);
  BROWSEINFOW browse{};
  // The dialog is owned by the main window while one is attached; otherwise it has no owner.
  browse.hwndOwner = window_ != nullptr ? window_->display_hwnd() : nullptr;
  browse.lpszTitle = wide_title.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  const UniqueIdList chosen(SHBrowseForFolderW(&browse));
  if (!chosen) return std::nullopt;
  wchar_t folder[MAX_PATH] = {};
  const bool is_folder = SHGetPathFromIDListW(chosen.get(), folder) != FALSE;
  // Cancelling, or choosing an item that has no file-system path, yields nothing.
  if (!is_folder || folder[0] == L'\0') return std::nullopt;
  return std::filesystem::path(folder);
}

std::string Win32Display::result_text() { return window_ != nullptr ? window_->result_box_text() : std::string(); }

bool Win32Display::wait_for_wake(std::chrono::milliseconds) {
  // The window program drives a batch hand-out from its message loop and never waits here.
  return false;
}

}  // namespace qw::app
