#include "app/settings_window.h"

#include <windowsx.h>

#include <iterator>
#include <optional>
#include <utility>

#include "app/dpi_scale.h"
#include "app/wide_text.h"
#include "app/win32_helpers.h"
#include "common/paths.h"
#include "config/config_keys.h"
#include "config/start_entry.h"
#include "recognition/access_token.h"
#include "recognition/local_recognition.h"

namespace qw::app {

namespace {

// Designed places are at 96 DPI, in client coordinates; those of controls inside a group box are
// that group box's place plus their own.
struct ControlLayout {
  int id;
  const wchar_t* window_class;
  const char* text;
  DWORD style;
  int left, top, width, height;
};

constexpr int kHotkeyGroupLeft = 8, kHotkeyGroupTop = 154;
constexpr int kOtherGroupLeft = 112, kOtherGroupTop = 154;
constexpr DWORD kCheckBox = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;

const ControlLayout kControls[] = {
    {kOcrGroupId, L"BUTTON", "ocr参数", BS_GROUPBOX, 4, 3, 232, 149},
    {kGeneralRadioId, L"BUTTON", "普通识别", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 41, 25, 72, 24},
    {kAccurateRadioId, L"BUTTON", "高精度识别", BS_AUTORADIOBUTTON, 131, 23, 88, 24},
    {kApiKeyLabelId, L"STATIC", "API Key", SS_LEFT | WS_GROUP, 20, 56, 48, 24},
    {kApiKeyEditId, L"EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 81, 58, 144, 24},
    {kSecretKeyLabelId, L"STATIC", "Secret Key", SS_LEFT, 14, 81, 64, 24},
    {kSecretKeyEditId, L"EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 80, 84, 144, 24},
    {kRestoreButtonId, L"BUTTON", "还原", kButton, 10, 116, 64, 24},
    {kKeyHelpButtonId, L"BUTTON", "获取参数", kButton, 83, 116, 64, 24},
    {kSaveKeysButtonId, L"BUTTON", "保存", kButton, 155, 116, 64, 24},
    {kHotkeyGroupId, L"BUTTON", "注册热键", BS_GROUPBOX, kHotkeyGroupLeft, kHotkeyGroupTop, 96, 78},
    {kSaveHotkeyButtonId, L"BUTTON", "保存热键", kButton, kHotkeyGroupLeft + 11, kHotkeyGroupTop + 43, 69, 20},
    // A drop-down list's height is that of its open list: room for the five keys.
    {kHotkeyListId, L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 19, 172, 69, 20 + 5 * 18},
    {kOtherGroupId, L"BUTTON", "其他设置", BS_GROUPBOX, kOtherGroupLeft, kOtherGroupTop, 120, 122},
    {kTrayCheckId, L"BUTTON", "托盘显示", kCheckBox, kOtherGroupLeft + 51, kOtherGroupTop + 3, 72, 16},
    {kAutostartCheckId, L"BUTTON", "开机自启", kCheckBox, kOtherGroupLeft + 19, kOtherGroupTop + 17, 72, 16},
    {kCopyResultCheckId, L"BUTTON", "识别完复制", kCheckBox, 131, 189, 85, 16},
    {kHideTipsCheckId, L"BUTTON", "不显示信息", kCheckBox, 131, 207, 87, 16},
    {kLocalCheckId, L"BUTTON", "本地识别", kCheckBox, 131, 225, 87, 16},
    {kLayoutLabelId, L"STATIC", "排版", SS_LEFT, 131, 249, 28, 16},
    {kLayoutListId, L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 159, 245, 66,
     20 + static_cast<int>(std::size(config::kResultLayoutNames)) * 18},
    // Read-only but selectable: a missing runtime's download address can be copied from it. Framed, so
    // that an empty box reads as a box and not as a stray scroll bar.
    {kLocalStatusId, L"EDIT", "", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER, 4, 280, 232, 46},
};

constexpr int kDesignedWidth = 246;
// Above the designed 266: rows for 本地识别 and 排版, and the offline engine's state below them.
constexpr int kDesignedHeight = 362;
constexpr int kFontPixels = 12;
constexpr UINT kFirstHotkeyVirtualKey = VK_F1;  // the list's items are F1 .. F5

}  // namespace

SettingsWindow::SettingsWindow(ProcessState& state, std::shared_ptr<Win32Display> display,
                               std::filesystem::path program_directory,
                               HotkeyReplacer replace_hotkey)
    : state_(state),
      display_(std::move(display)),
      program_directory_(std::move(program_directory)),
      replace_hotkey_(std::move(replace_hotkey)) {}

SettingsWindow::~SettingsWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
}

void SettingsWindow::open_or_activate(HWND owner) {
  if (window_ != nullptr) {
    SetForegroundWindow(window_);
    return;
  }
  if (!register_window_class(kSettingsWindowClass, window_procedure, GetSysColorBrush(COLOR_BTNFACE))) return;
  const UINT dpi = system_dpi();
  const int width = scaled(kDesignedWidth, dpi);
  const int height = scaled(kDesignedHeight, dpi);
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // Above its owner even when the owner is always on top (置顶): a window that is not topmost would
  // go behind it as soon as the owner is activated again (after a capture, for one).
  const DWORD topmost = (GetWindowLongW(owner, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0 ? WS_EX_TOPMOST : 0;
  CreateWindowExW(WS_EX_TOOLWINDOW | topmost, kSettingsWindowClass, wide(kSettingsCaption).c_str(),
                  WS_POPUP | WS_CAPTION | WS_SYSMENU, left, top, width, height, owner, nullptr,
                  GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) return;
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
}

bool SettingsWindow::close_on_escape(const MSG& message) {
  if (!is_escape_press_for(window_, message)) return false;
  // Esc on an open drop-down list closes the list, as everywhere in Windows, not the window.
  for (const int list : {kHotkeyListId, kLayoutListId}) {
    if (SendMessageW(control(list), CB_GETDROPPEDSTATE, 0, 0) != FALSE) return false;
  }
  DestroyWindow(window_);
  return true;
}

LRESULT SettingsWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      on_create();
      return 0;
    case WM_COMMAND:
      on_command(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_DPICHANGED:
      on_dpi_changed(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_DESTROY:
      on_destroy();
      return 0;
    case WM_NCDESTROY:
      font_.reset();  // the controls that used it are gone
      break;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void SettingsWindow::on_create() {
  dpi_ = dpi_of_window(window_);
  create_controls();
  fill_controls();
}

void SettingsWindow::create_controls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const ControlLayout& layout : kControls) {
    // 托盘显示 is created hidden and nothing shows it.
    const DWORD visible = layout.id == kTrayCheckId ? 0 : WS_VISIBLE;
    CreateWindowExW(0, layout.window_class, wide(layout.text).c_str(), WS_CHILD | visible | layout.style, 0, 0, 0, 0,
                    window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)), instance, nullptr);
  }
  for (int position = 0; position < 5; ++position) {
    SendMessageW(control(kHotkeyListId), CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(wide(config::hotkey_name_for_position(position)).c_str()));
  }
  for (const char* layout : config::kResultLayoutNames) {
    SendMessageW(control(kLayoutListId), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(layout).c_str()));
  }
  place_controls();
}

// Every control at its designed place and the font at its size, both at the window's DPI.
void SettingsWindow::place_controls() {
  // The main window's control font (12 pixels at 96 DPI), which the system shows Chinese in.
  UniqueFont font = make_font(scaled(kFontPixels, dpi_), DEFAULT_CHARSET, L"SimSun");
  for (const ControlLayout& layout : kControls) {
    HWND placed = control(layout.id);
    SetWindowPos(placed, nullptr, scaled(layout.left, dpi_), scaled(layout.top, dpi_), scaled(layout.width, dpi_),
                 scaled(layout.height, dpi_), SWP_NOZORDER | SWP_NOACTIVATE);
    if (font) SendMessageW(placed, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  }
  font_ = std::move(font);  // the controls use the new font now; the old one may go
}

void SettingsWindow::on_dpi_changed(UINT dpi, const RECT& suggested) {
  // Moved to a monitor of another DPI (Windows; Wine never sends this).
  dpi_ = dpi;
  place_controls();
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SettingsWindow::fill_controls() {
  set_control_text(kApiKeyEditId, config::read_key(program_directory_, config::kApiKey));
  set_control_text(kSecretKeyEditId, config::read_key(program_directory_, config::kSecretKey));
  const std::string hotkey = config::read_key(program_directory_, config::kHotkey);
  if (config::start_entry_exists()) set_ticked(kAutostartCheckId, true);
  SendMessageW(control(kHotkeyListId), CB_SETCURSEL, static_cast<WPARAM>(config::hotkey_position(hotkey)), 0);
  set_ticked(state_.high_accuracy ? kAccurateRadioId : kGeneralRadioId, true);
  set_ticked(kHideTipsCheckId, config::read_key(program_directory_, config::kShowTips) == config::kHide);
  set_ticked(kCopyResultCheckId, config::read_key(program_directory_, config::kCopyResult) == config::kCopy);
  const int layout = config::result_layout_position(config::read_key(program_directory_, config::kResultLayout));
  SendMessageW(control(kLayoutListId), CB_SETCURSEL, static_cast<WPARAM>(layout), 0);
  // The route in effect, whether the user chose it or it is the default.
  const bool local = route_in_effect(program_directory_, state_.local_engine.get()) != Route::online;
  set_ticked(kLocalCheckId, local);
  if (local) show_engine_status(state_.local_engine->status());
}

void SettingsWindow::show_engine_status(const engine::EngineLoader::Status& status) {
  if (window_ == nullptr || !is_ticked(kLocalCheckId)) return;
  using Stage = engine::EngineLoader::Stage;
  set_control_text(kLocalStatusId, status.stage == Stage::loading ? std::string(kEngineLoadingText)
                                   : status.stage == Stage::ready ? std::string(kEngineReadyText)
                                   : status.stage == Stage::failed ? status.failure
                                                                   : std::string());
}

void SettingsWindow::on_destroy() {
  // The recognition choice takes effect now, whichever way the window closes; it is never stored.
  state_.high_accuracy = !is_ticked(kGeneralRadioId);
  // A 保存 still waiting for its answer ends here: nothing is written and no box appears.
  pending_fetch_.reset();
}

void SettingsWindow::on_command(int id, int notification) {
  if (id == kLayoutListId) {
    if (notification == CBN_SELCHANGE) on_layout_chosen();
    return;
  }
  if (notification != BN_CLICKED) return;
  switch (id) {
    case kHideTipsCheckId:
    case kCopyResultCheckId:
    case kTrayCheckId:
      on_check_box_clicked(id);
      break;
    case kLocalCheckId:
      on_local_clicked();
      break;
    case kAutostartCheckId:
      on_autostart_clicked();
      break;
    case kSaveHotkeyButtonId:
      on_save_hotkey_clicked();
      break;
    case kSaveKeysButtonId:
      on_save_keys_clicked();
      break;
    case kRestoreButtonId:
      on_restore_clicked();
      break;
    case kKeyHelpButtonId:
      on_key_help_clicked();
      break;
    default:
      break;
  }
}

void SettingsWindow::on_check_box_clicked(int id) {
  const bool ticked = is_ticked(id);
  switch (id) {
    case kHideTipsCheckId:
      store(config::kShowTips, ticked ? config::kHide : config::kShow);
      break;
    case kCopyResultCheckId:
      store(config::kCopyResult, ticked ? config::kCopy : config::kNoCopy);
      break;
    case kTrayCheckId:
      store(config::kTrayIcon, ticked ? config::kShow : config::kHide);
      break;
    default:
      break;
  }
}

void SettingsWindow::on_layout_chosen() {
  const auto position = static_cast<int>(SendMessageW(control(kLayoutListId), CB_GETCURSEL, 0, 0));
  if (position < 0 || position >= static_cast<int>(std::size(config::kResultLayoutNames))) return;
  store(config::kResultLayout, config::kResultLayoutNames[position]);
}

void SettingsWindow::on_local_clicked() {
  const bool ticked = is_ticked(kLocalCheckId);
  store(config::kRecognitionRoute, ticked ? config::kLocalRoute : config::kOnlineRoute);
  if (!ticked) {
    set_control_text(kLocalStatusId, "");
    return;
  }
  // Loaded now, in the background, so the next capture finds it ready; a load that ends (or has
  // ended) shows here through show_engine_status.
  state_.local_engine->warm_up();
  show_engine_status(state_.local_engine->status());
}

void SettingsWindow::on_autostart_clicked() {
  const bool wanted = is_ticked(kAutostartCheckId);
  const bool done = wanted ? config::write_start_entry(executable_path()) : config::delete_start_entry();
  // The box shows what the registry holds, which is what the next logon does, not what was asked.
  set_ticked(kAutostartCheckId, config::start_entry_exists());
  if (!done) {
    show_message(kDefaultMessageTitle,
                 wanted ? config::start_entry_not_written_message() : config::start_entry_not_deleted_message());
  }
}

void SettingsWindow::on_save_hotkey_clicked() {
  const int position = static_cast<int>(SendMessageW(control(kHotkeyListId), CB_GETCURSEL, 0, 0));
  const bool chosen = position >= 0 && position < 5;
  const UINT virtual_key = chosen ? kFirstHotkeyVirtualKey + static_cast<UINT>(position) : 0;
  store(config::kHotkey, config::hotkey_name_for_position(position));
  const int hotkey_id = replace_hotkey_(virtual_key);
  show_message(kDefaultMessageTitle, hotkey_id != 0 ? kHotkeyRegisteredMessage : kHotkeyNotRegisteredMessage);
}

void SettingsWindow::on_save_keys_clicked() {
  const TokenFetch fetch{++last_fetch_number_, control_text(kApiKeyEditId), control_text(kSecretKeyEditId)};
  EnableWindow(control(kSaveKeysButtonId), FALSE);
  pending_fetch_ = fetch;
  const bool started = workers_.start([fetch, display = display_, directory = program_directory_] {
    // Once the main window is gone the display drops the answer.
    display->token_answered(fetch.number, fetch_token_answer(directory, fetch.api_key, fetch.secret_key));
  });
  if (!started) display_->token_answered(fetch.number, Bytes{});  // no thread: as if nothing answered
}

void SettingsWindow::on_token_answered(std::uint64_t token_fetch, const Bytes& answer) {
  if (window_ == nullptr || !pending_fetch_ || pending_fetch_->number != token_fetch) return;
  const TokenFetch fetch = *pending_fetch_;
  pending_fetch_.reset();
  EnableWindow(control(kSaveKeysButtonId), TRUE);
  const TokenSaveOutcome outcome =
      apply_token_answer(program_directory_, state_.token, answer, fetch.api_key, fetch.secret_key);
  show_message(outcome.title, outcome.message);
}

void SettingsWindow::on_restore_clicked() {
  const KeyPair keys = restore_builtin_keys();
  set_control_text(kApiKeyEditId, keys.api_key);
  set_control_text(kSecretKeyEditId, keys.secret_key);
}

void SettingsWindow::on_key_help_clicked() { open_key_help_page(*display_); }

bool SettingsWindow::is_ticked(int id) const { return is_checked(control(id)); }

void SettingsWindow::set_ticked(int id, bool ticked) { set_checked(control(id), ticked); }

std::string SettingsWindow::control_text(int id) const { return gbk(window_text(control(id))); }

void SettingsWindow::set_control_text(int id, const std::string& text) {
  SetWindowTextW(control(id), wide(text).c_str());
}

void SettingsWindow::show_message(const std::string& title, const std::string& text) {
  MessageBoxW(window_, wide(text).c_str(), wide(title.empty() ? kDefaultMessageTitle : title).c_str(), MB_OK);
}

void SettingsWindow::store(std::string_view key, std::string_view value) {
  if (config::write_key(program_directory_, key, value)) return;
  show_message(kDefaultMessageTitle, config::settings_not_saved_message(program_directory_));
}

}  // namespace qw::app
