// The recognition flows' Display for the window program. Workers never touch a window: each write
// becomes an owned heap payload posted to the main window, which applies it on the UI thread and
// frees it; a payload that cannot be posted is freed by the sender. Once the main window is gone the
// display drops every write, so a worker that outlives the window writes into nothing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/private_messages.h"
#include "common/bytes.h"
#include "recognition/display.h"

namespace qw::app {

// What one write of a worker asks the main window to do.
struct DisplayEvent {
  enum class Kind {
    set_title,
    set_result_text,
    append_result_text,
    show_preview,
    hide_preview,
    copy_result,
    open_address,
    show_message,
    show_notice,
    batch_worker_ended,
    engine_load_ended,
    token_answered,
  };
  Kind kind;
  std::string text;   // token_answered: the token endpoint's raw answer
  std::string title;  // show_message only
  std::uint64_t token_fetch = 0;  // token_answered: which 保存 it answers
};

// The UI-thread side of the display: the main window.
class DisplayWindow {
 public:
  virtual ~DisplayWindow() = default;
  virtual HWND display_hwnd() const = 0;
  virtual std::string result_box_text() const = 0;
};

class Win32Display : public Display {
 public:
  // The private message that carries a DisplayEvent* in its LPARAM.
  static constexpr UINT kEventMessage = kDisplayEventMessage;

  // UI thread: writes go to this window from now on.
  void attach(DisplayWindow& window);
  // UI thread, while the window is being destroyed: writes are dropped from now on, and the payloads
  // still queued for the window are freed.
  void detach();
  // UI thread: takes ownership of the payload of one kEventMessage.
  static std::unique_ptr<DisplayEvent> take_event(LPARAM lparam);
  // UI thread: the batch boxes as they read after their last change.
  void set_batch_texts(const std::string& concurrency, const std::string& retries);

  void set_title(const std::string& text) override;
  void set_result_text(const std::string& text) override;
  void append_result_text(const std::string& text) override;
  void set_preview_visible(bool visible) override;
  void copy_result_to_clipboard() override;
  void open_address(const std::string& address) override;
  void show_message(const std::string& title, const std::string& text) override;
  void show_notice(const std::string& text) override;
  // Any thread: the offline engine's load has ended (EngineLoader::on_load_ended).
  void engine_load_ended();
  // Any thread: the settings window's token fetch number `token_fetch` got `answer` (empty: none).
  void token_answered(std::uint64_t token_fetch, const Bytes& answer);
  std::string concurrency_text() override;
  std::string retries_text() override;
  std::optional<std::filesystem::path> choose_folder(const std::string& title) override;
  std::string result_text() override;
  bool wait_for_wake(std::chrono::milliseconds timeout) override;
  void wake() override;

 private:
  void post(DisplayEvent::Kind kind, std::string text = {}, std::string title = {}, std::uint64_t token_fetch = 0);

  std::mutex mutex_;
  HWND target_ = nullptr;              // guarded by mutex_; null once the window is gone
  DisplayWindow* window_ = nullptr;    // UI thread only
  std::string concurrency_text_ = "3"; // guarded by mutex_
  std::string retries_text_ = "5";     // guarded by mutex_
};

}  // namespace qw::app
