// The main window: the result box 编辑框2, the preview canvas 画板1, the buttons that bring a picture
// in, the batch controls and the menu. Every new picture ends in start_recognition(); workers write
// back through the Win32 display. Closing it ends the program.
#pragma once

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/win32_helpers.h"
#include "app/capture_overlay.h"
#include "app/file_drop_target.h"
#include "app/hotkey_registry.h"
#include "app/preview_canvas.h"
#include "app/settings_window.h"
#include "app/win32_display.h"
#include "app/win32_handles.h"
#include "common/bytes.h"
#include "common/detached_workers.h"
#include "recognition/picture_input.h"
#include "recognition/process_state.h"
#include "version.h"

namespace qw::app {

// Control and menu identifiers of the main window.
enum MainWindowId : int {
  kResultBoxId = 1001,        // 编辑框2
  kPreviewCanvasId,           // 画板1
  kLoadButtonId,              // 载入
  kCaptureButtonId,           // 截图
  kClearButtonId,             // 清空
  kBatchButtonId,             // 批量
  kTopmostCheckId,            // 置顶
  kExcelCheckId,              // excel
  kSogouCheckId,              // 搜狗
  kConcurrencyLabelId,        // 并发
  kConcurrencyEditId,         // 并发编辑框1
  kRetriesLabelId,            // 重试
  kRetriesEditId,             // 重试编辑框3
  kHotkeyFeedbackLabelId,     // 热键反馈标签
  kSettingsMenuId = 2001,     // 设置 → 参数设置
  kAboutMenuId,               // 帮助 → 关于
};

inline constexpr wchar_t kMainWindowClass[] = L"QingwuOcrMainWindow";
inline constexpr char kMainWindowCaption[] = "青梧图片文本识别工具V" QW_VERSION;

// Which flow the recognition start rule picks.
enum class RecognitionKind { table, sogou, general };

class MainWindow final : public DisplayWindow, private BaseWindow<MainWindow> {
 public:
  MainWindow(ProcessState& state, std::filesystem::path program_directory);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates and shows the window. False when it could not be created.
  bool create();
  HWND hwnd() const { return window_; }
  // For the message loop: true when the message was the Esc key for this window, which closes it.
  bool close_on_escape(const MSG& message);
  // After the message loop: waits at most `timeout` for the recognition workers that still run.
  bool wait_for_workers(std::chrono::milliseconds timeout);

  // For the capture overlay and the settings window.
  // The new picture becomes the shared picture bytes, is shown in 画板1 over 编辑框2, and one worker
  // starts by the recognition start rule. The title and 编辑框2 are left as they are.
  RecognitionKind start_recognition(Bytes picture);
  // The same with 画板1 shown at `preview` instead of over the whole of 编辑框2.
  RecognitionKind start_recognition(Bytes picture, const RECT& preview);
  // 编辑框2's place (client coordinates), where 画板1 is shown.
  RECT preview_place() const;
  ProcessState& process_state() { return state_; }
  const std::shared_ptr<Win32Display>& display() const { return display_; }
  const std::filesystem::path& program_directory() const { return program_directory_; }
  HotkeyRegistry& hotkeys() { return hotkeys_; }
  // Registers `key_name` ("F1" .. "F5"; anything else gives F1) as the capture hotkey in place of the
  // current one; the result (0 when it failed) is the hotkey id.
  int register_capture_hotkey(const std::string& key_name);
  // The same for a virtual-key code (0 asks the system for no key at all).
  int replace_capture_hotkey(UINT virtual_key);
  // True while one of this window's modal dialogs (open dialog, folder browser, message box) is up:
  // handlers that would open a second dialog or re-enter themselves do nothing then.
  bool modal_dialog_open() const { return modal_dialogs_ > 0; }
  UINT dpi() const { return dpi_; }

  // DisplayWindow
  HWND display_hwnd() const override { return window_; }
  std::string result_box_text() const override;

 private:
  friend BaseWindow;
  static LRESULT CALLBACK result_box_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                               UINT_PTR subclass_id, DWORD_PTR reference);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);

  // Message handlers.
  bool on_create();
  void on_size();
  void on_dpi_changed(UINT dpi, const RECT& suggested);
  void on_destroy();
  void on_command(int id, int notification);
  void on_hotkey(int hotkey_id);
  void on_display_event(const DisplayEvent& event);
  bool on_result_box_wheel(WPARAM wparam);

  // Control handlers.
  void on_topmost_clicked();
  void on_excel_clicked();
  void on_batch_box_changed(int id);
  void on_load_clicked();
  void on_files_dropped(const std::vector<std::filesystem::path>& files);
  // Reads a loaded or dropped picture file and starts its recognition; false when it was refused.
  bool recognize_file(const std::filesystem::path& file);
  void on_clear_clicked();
  void on_batch_clicked();
  void on_about_requested();
  // Filled by the capture overlay and the settings window.
  void on_capture_requested();
  void on_settings_requested();
  void on_capture_selected(Picture24 selection);

  // Helpers.
  HWND control(int id) const { return GetDlgItem(window_, id); }
  bool is_ticked(int id) const;
  std::string control_text(int id) const;
  void set_control_text(int id, const std::string& text);
  void set_result_box_text(const std::string& text);
  void append_result_box_text(const std::string& text);
  void copy_result_box_to_clipboard();
  void show_message_box(const std::string& title, const std::string& text);
  void set_topmost(bool topmost);
  void create_controls();
  void place_controls();
  void apply_fonts();
  // 编辑框2's font at its current size in points and the window's DPI.
  UniqueFont make_result_font() const;
  RecognitionKind chosen_kind() const;
  void start_worker(RecognitionKind kind, std::shared_ptr<const PictureInput> picture);
  // Once the window is shown and idle: loads the offline engine in the background when it is the
  // route in effect, so that the first capture finds it ready.
  void on_shown_and_idle();
  // A load of the offline engine has ended: a warm-up's failure is said in 编辑框2, and the settings
  // window shows the engine's state.
  void on_engine_load_ended();
  void append_notice(const std::string& text);
  void continue_hand_out();
  // What a worker gets: the display by shared ownership, the program directory by value.
  RecognitionContext recognition_context() const;
  std::string startup_text();

  ProcessState& state_;
  const std::filesystem::path program_directory_;
  std::shared_ptr<Win32Display> display_ = std::make_shared<Win32Display>();
  DetachedWorkers workers_;
  HotkeyRegistry hotkeys_;
  FileDropTarget drop_target_;
  PreviewCanvas preview_canvas_;
  CaptureOverlay capture_overlay_;
  SettingsWindow settings_window_;
  UINT dpi_ = 96;
  int result_font_points_ = 12;
  UniqueFont control_font_;
  UniqueFont result_font_;
  UniqueIcon large_icon_;
  UniqueIcon small_icon_;
  bool drop_target_registered_ = false;
  bool created_ = false;  // the size-changed layout runs from the first resize after creation on
  int modal_dialogs_ = 0;
};

}  // namespace qw::app
