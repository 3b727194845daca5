// The settings window 参数设置: the service keys and their token (保存, 还原, 获取参数), the choice
// between general and high-accuracy recognition (applied when the window closes), the capture
// hotkey, start with Windows, copying the result, whether the main window shows its tips, and the
// layout of the result. Each check box stores its setting the moment it is clicked, the layout list
// the moment an item is chosen.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/win32_helpers.h"
#include "app/win32_display.h"
#include "app/win32_handles.h"
#include "common/detached_workers.h"
#include "recognition/display.h"
#include "recognition/process_state.h"

namespace qw::app {

// Control identifiers of the settings window.
enum SettingsWindowId : int {
  kOcrGroupId = 3001,    // 分组框1 "ocr参数"
  kGeneralRadioId,       // 单选框1 "普通识别"
  kAccurateRadioId,      // 单选框2 "高精度识别"
  kApiKeyLabelId,        // 标签1
  kApiKeyEditId,         // 编辑框1
  kSecretKeyLabelId,     // 标签2
  kSecretKeyEditId,      // 编辑框2
  kRestoreButtonId,      // 按钮1 "还原"
  kKeyHelpButtonId,      // 按钮3 "获取参数"
  kSaveKeysButtonId,     // 按钮2 "保存"
  kHotkeyGroupId,        // 分组框2 "注册热键"
  kSaveHotkeyButtonId,   // 保存热键
  kHotkeyListId,         // 组合框1
  kOtherGroupId,         // 分组框3 "其他设置"
  kTrayCheckId,          // 托盘显示 (hidden)
  kAutostartCheckId,     // 开机自启
  kCopyResultCheckId,    // 识别完复制
  kHideTipsCheckId,      // 不信息显示 "不显示信息"
  kLocalCheckId,         // 本地识别: 识别方式 本地 / 在线
  kLayoutLabelId,        // "排版"
  kLayoutListId,         // 排版: 按行 / 合并段落 / 合并为一行
  kLocalStatusId,        // the offline engine's state, below 本地识别 (read-only)
};

inline constexpr wchar_t kSettingsWindowClass[] = L"QingwuOcrSettingsWindow";
inline constexpr char kSettingsCaption[] = "参数设置";
inline constexpr char kHotkeyRegisteredMessage[] = "注册热键成功";
inline constexpr char kHotkeyNotRegisteredMessage[] = "注册热键失败";
inline constexpr char kEngineLoadingText[] = "本地识别引擎加载中……";
inline constexpr char kEngineReadyText[] = "本地识别引擎已就绪";

class SettingsWindow : private BaseWindow<SettingsWindow> {
 public:
  // Releases the current capture hotkey, registers `virtual_key` (0 when no key is chosen) in its
  // place, stores and returns the new hotkey id (0 when the registration failed).
  using HotkeyReplacer = std::function<int(UINT virtual_key)>;

  SettingsWindow(ProcessState& state, std::shared_ptr<Win32Display> display, std::filesystem::path program_directory,
                 HotkeyReplacer replace_hotkey);
  ~SettingsWindow();
  SettingsWindow(const SettingsWindow&) = delete;
  SettingsWindow& operator=(const SettingsWindow&) = delete;

  // Opens the window owned by `owner`, filled from 配置.ini, the registry and the high-accuracy
  // switch; when it is open, only activates it.
  void open_or_activate(HWND owner);
  HWND hwnd() const { return window_; }
  // For the message loop: true when the message was the Esc key for this window or one of its
  // controls, which closes the window.
  bool close_on_escape(const MSG& message);
  // The offline engine's state in the status box, when the window is open and the offline route is
  // in effect (a load under way, ready, or what it misses).
  void show_engine_status(const engine::EngineLoader::Status& status);
  // After the message loop: waits at most `timeout` for a token fetch that still runs.
  bool wait_for_workers(std::chrono::milliseconds timeout) { return workers_.wait_until_idle(timeout); }
  // UI thread, from the main window's display events: token fetch number `token_fetch` ended with
  // `answer`. An answer for a 保存 this window no longer waits for (it closed meanwhile) is dropped.
  void on_token_answered(std::uint64_t token_fetch, const Bytes& answer);

 private:
  // Posted by the token fetch's worker when its answer is ready.
  // One 保存: its number and the keys as they were when it was clicked.
  struct TokenFetch {
    std::uint64_t number = 0;
    std::string api_key;
    std::string secret_key;
  };

  friend BaseWindow;
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);

  void on_create();
  void on_destroy();
  void on_command(int id, int notification);

  void fill_controls();
  void on_check_box_clicked(int id);
  void on_layout_chosen();
  void on_local_clicked();
  void on_autostart_clicked();
  void on_save_hotkey_clicked();
  void on_save_keys_clicked();
  void on_restore_clicked();
  void on_key_help_clicked();

  void create_controls();
  void place_controls();
  void on_dpi_changed(UINT dpi, const RECT& suggested);
  HWND control(int id) const { return GetDlgItem(window_, id); }
  bool is_ticked(int id) const;
  void set_ticked(int id, bool ticked);
  std::string control_text(int id) const;
  void set_control_text(int id, const std::string& text);
  void show_message(const std::string& title, const std::string& text);
  // Writes one key of 配置.ini; says so in a box when the file cannot be written.
  void store(std::string_view key, std::string_view value);

  ProcessState& state_;
  // The main window's: opens the key help page, and carries the token answer back from the worker,
  // which shares it so that it outlives this window.
  std::shared_ptr<Win32Display> display_;
  const std::filesystem::path program_directory_;
  HotkeyReplacer replace_hotkey_;
  UINT dpi_ = 96;
  UniqueFont font_;
  DetachedWorkers workers_;
  std::optional<TokenFetch> pending_fetch_;  // the 保存 whose answer this window waits for
  std::uint64_t last_fetch_number_ = 0;
};

}  // namespace qw::app
