#include "app/main_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "app/dpi_scale.h"
#include "app/png_encoder.h"
#include "app/resources/resource_ids.h"
#include "app/wide_text.h"
#include "app/win32_helpers.h"
#include "common/elapsed.h"
#include "common/file_io.h"
#include "common/paths.h"
#include "config/config_keys.h"
#include "recognition/batch_recognition.h"
#include "recognition/encodings.h"
#include "recognition/picture_recognition.h"
#include "recognition/local_recognition.h"
#include "recognition/sogou_recognition.h"
#include "recognition/table_recognition.h"

namespace qw::app {
namespace {

// Where a control goes when the window's height changes (the size-changed layout).
enum class Anchor { fixed, buttons_row, second_row };

struct ControlDesign {
  int id;
  const wchar_t* window_class;
  const char* text;
  DWORD style;
  int left, top, width, height;  // designed, at 96 DPI, in client coordinates
  Anchor anchor;
};

constexpr DWORD kChild = WS_CHILD | WS_CLIPSIBLINGS;
constexpr DWORD kShown = kChild | WS_VISIBLE;

const std::array<ControlDesign, 13> kControls{{
    {kResultBoxId, L"EDIT", "",
     kShown | WS_BORDER | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_WANTRETURN,
     0, 0, 296, 192, Anchor::fixed},
    {kLoadButtonId, L"BUTTON", "载入", kShown | WS_TABSTOP | BS_PUSHBUTTON, 1, 196, 30, 35, Anchor::buttons_row},
    {kCaptureButtonId, L"BUTTON", "截图", kShown | WS_TABSTOP | BS_PUSHBUTTON, 33, 196, 30, 35, Anchor::buttons_row},
    {kClearButtonId, L"BUTTON", "清空", kShown | WS_TABSTOP | BS_PUSHBUTTON, 66, 196, 30, 35, Anchor::buttons_row},
    {kBatchButtonId, L"BUTTON", "批量", kShown | WS_TABSTOP | BS_PUSHBUTTON, 100, 196, 30, 35, Anchor::buttons_row},
    {kTopmostCheckId, L"BUTTON", "置顶", kShown | WS_TABSTOP | BS_AUTOCHECKBOX, 137, 197, 48, 16, Anchor::buttons_row},
    {kExcelCheckId, L"BUTTON", "excel", kShown | WS_TABSTOP | BS_AUTOCHECKBOX, 137, 215, 48, 16, Anchor::second_row},
    // Hidden and disabled for good, outside the designed client area; only excel changes its state.
    {kSogouCheckId, L"BUTTON", "搜狗", kChild | WS_DISABLED | BS_AUTOCHECKBOX, 329, 184, 48, 17, Anchor::second_row},
    {kConcurrencyLabelId, L"STATIC", "并发", kShown | SS_LEFTNOWORDWRAP, 190, 201, 23, 12, Anchor::buttons_row},
    {kConcurrencyEditId, L"EDIT", "3", kShown | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 223, 198, 30, 15,
     Anchor::buttons_row},
    {kRetriesLabelId, L"STATIC", "重试", kShown | SS_LEFTNOWORDWRAP, 190, 216, 23, 12, Anchor::second_row},
    {kRetriesEditId, L"EDIT", "5", kShown | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 223, 216, 30, 15,
     Anchor::second_row},
    {kHotkeyFeedbackLabelId, L"STATIC", "", kChild | SS_LEFT, 264, 208, 24, 16, Anchor::fixed},
}};

constexpr RECT kPreviewCanvasDesign{32, 16, 32 + 184, 16 + 128};
constexpr int kDesignedWidth = 302;
constexpr int kDesignedHeight = 292;
// The size-changed layout: distances from the window's outer height.
constexpr int kResultBoxHeightOffset = 95;
// After a capture 画板1 leaves 编辑框2's vertical scroll bar uncovered.
constexpr int kCapturePreviewNarrowing = 17;
constexpr int kButtonsRowOffset = 92;
constexpr int kSecondRowOffset = 76;
constexpr int kControlFontPixels = 12;
constexpr UINT_PTR kResultBoxSubclassId = 1;
constexpr UINT_PTR kBatchRecheckTimerId = 1;
// A timer's message comes only when nothing else waits in the queue, painting included: the first
// tick after the window is shown is the first moment it is idle.
constexpr UINT_PTR kShownAndIdleTimerId = 2;
constexpr UINT kShownAndIdleDelayMs = USER_TIMER_MINIMUM;

constexpr const char* kTips[] = {
    "1、编辑框字体支持Ctrl+鼠标滚轮放大缩小",
    "2、支持拖放图片到编辑框识别",
    "3、软件外形大小支持调整",
    "4、更换普通和高精度识别不需要保存",
    "5、识别excel和批量识别建议使用自己的接口",
    "6、2017年12月27日更新批量识别",
    "7、并发和重试只对批量识别有效",
    "8、自动识别文件夹下后缀为jpg  png  bmp 图片",
    "9、强烈建议使用自己的接口",
    "10、增加截图热键默认F1",
};

constexpr char kLocalRouteName[] = "本地识别（在本机离线识别）";
constexpr char kOnlineRouteName[] = "在线识别";

constexpr char kOpenDialogFilter[] = "图片文件（*.png;*.jpg;*.bmp）|*.png;*.jpg;*.bmp";

std::string tips_text() {
  std::string text;
  for (const char* line : kTips) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  return text;
}

std::string hotkey_taken_notice(const std::string& key_name) {
  return "截图热键" + key_name + "已被其他程序占用，请在 设置→参数设置 中更换热键";
}

// "description|patterns" → the open dialog's pairs of zero-terminated texts, ending in an empty one.
std::wstring open_dialog_filter(std::string_view bar_separated) {
  std::wstring filter = wide(bar_separated);
  for (wchar_t& c : filter) {
    if (c == L'|') c = L'\0';
  }
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  return filter;
}

bool is_picture_name(const std::filesystem::path& file) {
  const std::wstring extension = file.extension().wstring();
  for (const wchar_t* picture : {L".png", L".jpg", L".jpeg", L".bmp"}) {
    if (_wcsicmp(extension.c_str(), picture) == 0) return true;
  }
  return false;
}

// Counts this window's modal dialogs for their duration (modal_dialog_open()).
class ModalDialogScope {
 public:
  explicit ModalDialogScope(int& count) : count_(count) { ++count_; }
  ~ModalDialogScope() { --count_; }
  ModalDialogScope(const ModalDialogScope&) = delete;
  ModalDialogScope& operator=(const ModalDialogScope&) = delete;

 private:
  int& count_;
};

// The designed outer size holds the window's frame, caption and menu bar at 96 DPI; what lies inside
// them, the client area, is what scales, so at any DPI the controls fit it as designed.
SIZE outer_size_for_dpi(DWORD style, DWORD extended_style, UINT dpi) {
  RECT frame_at_design{0, 0, 0, 0};
  adjust_window_rect_for_dpi(frame_at_design, style, extended_style, kDesignDpi);
  const int client_width = kDesignedWidth - (frame_at_design.right - frame_at_design.left);
  const int client_height = kDesignedHeight - (frame_at_design.bottom - frame_at_design.top);
  RECT outer{0, 0, scaled(client_width, dpi), scaled(client_height, dpi)};
  adjust_window_rect_for_dpi(outer, style, extended_style, dpi);
  return SIZE{outer.right - outer.left, outer.bottom - outer.top};
}

}  // namespace

MainWindow::MainWindow(ProcessState& state, std::filesystem::path program_directory)
    : state_(state),
      program_directory_(std::move(program_directory)),
      drop_target_([this](const std::vector<std::filesystem::path>& files) { on_files_dropped(files); }),
      capture_overlay_(state_, [this](Picture24 selection) { on_capture_selected(std::move(selection)); }),
      settings_window_(state_, display_, program_directory_,
                       [this](UINT virtual_key) { return replace_capture_hotkey(virtual_key); }) {}

MainWindow::~MainWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
}

bool MainWindow::create() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const UINT dpi = system_dpi();
  large_icon_.reset(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(QW_APP_ICON), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0)));
  small_icon_.reset(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(QW_APP_ICON), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)));
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &MainWindow::window_procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  window_class.hIcon = large_icon_.get();
  window_class.hIconSm = small_icon_.get();
  window_class.lpszClassName = kMainWindowClass;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME | WS_CLIPCHILDREN;
  const SIZE outer = outer_size_for_dpi(style, WS_EX_APPWINDOW, dpi);
  const int width = outer.cx;
  const int height = outer.cy;
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  const HWND window = CreateWindowExW(WS_EX_APPWINDOW, kMainWindowClass, wide(kMainWindowCaption).c_str(), style, left,
                                      top, width, height, nullptr, nullptr, instance, this);
  if (window == nullptr) return false;
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  created_ = true;
  SetTimer(window, kShownAndIdleTimerId, kShownAndIdleDelayMs, nullptr);
  return true;
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      return on_create() ? 0 : -1;
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) on_size();  // a minimised window keeps its layout for the restore
      return 0;
    case WM_DPICHANGED:
      on_dpi_changed(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_COMMAND:
      on_command(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_HOTKEY:
      on_hotkey(static_cast<int>(wparam));
      return 0;
    case WM_TIMER:
      if (wparam == kBatchRecheckTimerId) continue_hand_out();
      if (wparam == kShownAndIdleTimerId) {
        KillTimer(window_, kShownAndIdleTimerId);
        on_shown_and_idle();
      }
      return 0;
    case WM_CTLCOLOREDIT:
      if (reinterpret_cast<HWND>(lparam) == control(kResultBoxId)) {
        const auto dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
      }
      break;
    case Win32Display::kEventMessage:
      on_display_event(*Win32Display::take_event(lparam));
      return 0;
    case WM_DESTROY:
      on_destroy();
      return 0;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

std::string MainWindow::startup_text() {
  std::string text;
  if (config::shows_tips(config::read_key(program_directory_, config::kShowTips))) text = tips_text();
  return text;
}

bool MainWindow::on_create() {
  dpi_ = dpi_of_window(window_);
  HMENU menu_bar = CreateMenu();
  HMENU settings_menu = CreatePopupMenu();
  HMENU help_menu = CreatePopupMenu();
  AppendMenuW(settings_menu, MF_STRING, kSettingsMenuId, wide("参数设置").c_str());
  AppendMenuW(help_menu, MF_STRING, kAboutMenuId, wide("关于").c_str());
  AppendMenuW(menu_bar, MF_POPUP, reinterpret_cast<UINT_PTR>(settings_menu), wide("设置").c_str());
  AppendMenuW(menu_bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help_menu), wide("帮助").c_str());
  SetMenu(window_, menu_bar);  // the window owns its menu from here on and destroys it with itself

  create_controls();
  if (!preview_canvas_.create(window_, kPreviewCanvasId, kPreviewCanvasDesign)) return false;
  place_controls();
  apply_fonts();
  display_->attach(*this);
  // Each load's end reaches the UI thread as a display event; once the window is gone it goes nowhere.
  state_.local_engine->on_load_ended([display = display_] { display->engine_load_ended(); });

  // The created handler's steps, in their order.
  std::string text = startup_text();
  drop_target_registered_ = SUCCEEDED(RegisterDragDrop(window_, &drop_target_));
  Button_SetCheck(control(kTopmostCheckId), BST_CHECKED);
  set_topmost(true);
  const std::string key_name = config::read_key(program_directory_, config::kHotkey);
  const bool hotkey_taken = register_capture_hotkey(key_name) == 0;
  if (hotkey_taken) {
    // Never silent: the user learns why the key does nothing, and 截图 still works.
    const std::string shown_name = config::hotkey_position(key_name) >= 0 ? key_name : std::string("F1");
    text += (text.empty() ? "" : "\r\n") + hotkey_taken_notice(shown_name);
  }
  set_control_text(kResultBoxId, text);
  if (hotkey_taken) {
    // Below the ten lines of tips the notice would be out of sight: bring the last line into view.
    const HWND result_box = control(kResultBoxId);
    SendMessageW(result_box, EM_LINESCROLL, 0, SendMessageW(result_box, EM_GETLINECOUNT, 0, 0));
  }
  return true;
}

void MainWindow::create_controls() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const ControlDesign& design : kControls) {
    CreateWindowExW(0, design.window_class, wide(design.text).c_str(), design.style, design.left, design.top,
                    design.width, design.height, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(design.id)),
                    instance, nullptr);
  }
  const HWND result_box = control(kResultBoxId);
  SendMessageW(result_box, EM_SETLIMITTEXT, 0, 0);  // as much text as the system allows
  SetWindowSubclass(result_box, &MainWindow::result_box_procedure, kResultBoxSubclassId,
                    reinterpret_cast<DWORD_PTR>(this));
}

void MainWindow::place_controls() {
  for (const ControlDesign& design : kControls) {
    SetWindowPos(control(design.id), nullptr, scaled(design.left, dpi_), scaled(design.top, dpi_),
                 scaled(design.width, dpi_), scaled(design.height, dpi_), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  const RECT canvas{scaled(kPreviewCanvasDesign.left, dpi_), scaled(kPreviewCanvasDesign.top, dpi_),
                    scaled(kPreviewCanvasDesign.right, dpi_), scaled(kPreviewCanvasDesign.bottom, dpi_)};
  SetWindowPos(preview_canvas_.hwnd(), nullptr, canvas.left, canvas.top, canvas.right - canvas.left,
               canvas.bottom - canvas.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

UniqueFont MainWindow::make_result_font() const {
  // Points at the window's DPI: 12 points are 16 pixels at 96 DPI.
  return make_font(MulDiv(result_font_points_, static_cast<int>(dpi_), 72), GB2312_CHARSET, L"SimSun");
}

void MainWindow::apply_fonts() {
  // The old fonts go only once no control uses them any more (at the end of this scope).
  UniqueFont control_font = make_font(scaled(kControlFontPixels, dpi_), DEFAULT_CHARSET, L"SimSun");
  UniqueFont result_font = make_result_font();
  for (const ControlDesign& design : kControls) {
    const HFONT font = design.id == kResultBoxId ? result_font.get() : control_font.get();
    SendMessageW(control(design.id), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  std::swap(control_font_, control_font);
  std::swap(result_font_, result_font);
}

void MainWindow::on_size() {
  if (!created_) return;  // creation places every control at its designed place
  RECT outer{};
  GetWindowRect(window_, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  for (const ControlDesign& design : kControls) {
    const HWND child = control(design.id);
    if (design.id == kResultBoxId) {
      SetWindowPos(child, nullptr, 0, 0, width, height - scaled(kResultBoxHeightOffset, dpi_),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    } else if (design.anchor != Anchor::fixed) {
      const int offset = design.anchor == Anchor::buttons_row ? kButtonsRowOffset : kSecondRowOffset;
      SetWindowPos(child, nullptr, scaled(design.left, dpi_), height - scaled(offset, dpi_), 0, 0,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
    }
  }
}

void MainWindow::on_dpi_changed(UINT dpi, const RECT& suggested) {
  // Wine never sends this; on Windows the window moved to a monitor of another DPI.
  dpi_ = dpi;
  place_controls();
  apply_fonts();
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  // A picture on show stays over the result box at its new size.
  if (IsWindowVisible(preview_canvas_.hwnd())) preview_canvas_.show_at(preview_place());
}

void MainWindow::on_destroy() {
  hotkeys_.release(window_, state_.hotkey_id);
  state_.hotkey_id = 0;
  if (drop_target_registered_) RevokeDragDrop(window_);
  drop_target_registered_ = false;
  end_batch(state_.batch);
  KillTimer(window_, kBatchRecheckTimerId);
  KillTimer(window_, kShownAndIdleTimerId);
  display_->detach();
  PostQuitMessage(0);
}

void MainWindow::on_command(int id, int notification) {
  switch (id) {
    case kTopmostCheckId:
      if (notification == BN_CLICKED) on_topmost_clicked();
      break;
    case kExcelCheckId:
      if (notification == BN_CLICKED) on_excel_clicked();
      break;
    case kConcurrencyEditId:
    case kRetriesEditId:
      if (notification == EN_CHANGE) on_batch_box_changed(id);
      break;
    case kLoadButtonId:
      if (notification == BN_CLICKED) on_load_clicked();
      break;
    case kCaptureButtonId:
      if (notification == BN_CLICKED) on_capture_requested();
      break;
    case kClearButtonId:
      if (notification == BN_CLICKED) on_clear_clicked();
      break;
    case kBatchButtonId:
      if (notification == BN_CLICKED) on_batch_clicked();
      break;
    case kSettingsMenuId:
      on_settings_requested();
      break;
    case kAboutMenuId:
      on_about_requested();
      break;
  }
}

void MainWindow::on_hotkey(int hotkey_id) { hotkeys_.deliver(hotkey_id); }

bool MainWindow::close_on_escape(const MSG& message) {
  if (settings_window_.close_on_escape(message)) return true;
  if (!is_escape_press_for(window_, message)) return false;
  PostMessageW(window_, WM_CLOSE, 0, 0);
  return true;
}

bool MainWindow::wait_for_workers(std::chrono::milliseconds timeout) {
  // One deadline for every kind of worker: recognitions, batch workers, the settings' token fetch.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto left = [deadline] {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                    std::chrono::milliseconds(0));
  };
  return workers_.wait_until_idle(left()) && wait_for_batch_workers(state_.batch, left()) &&
         settings_window_.wait_for_workers(left()) && state_.local_engine->wait_for_warm_up(left());
}

int MainWindow::register_capture_hotkey(const std::string& key_name) {
  return replace_capture_hotkey(static_cast<UINT>(config::hotkey_virtual_key(key_name)));
}

int MainWindow::replace_capture_hotkey(UINT virtual_key) {
  hotkeys_.release(window_, state_.hotkey_id);
  state_.hotkey_id = hotkeys_.register_hotkey(window_, 0, virtual_key, [this] { on_capture_requested(); });
  return state_.hotkey_id;
}

// --- The Win32 display's writes, on the UI thread -----------------------------------------------

void MainWindow::on_display_event(const DisplayEvent& event) {
  switch (event.kind) {
    case DisplayEvent::Kind::set_title:
      SetWindowTextW(window_, wide(event.text).c_str());
      break;
    case DisplayEvent::Kind::set_result_text:
      set_result_box_text(event.text);
      break;
    case DisplayEvent::Kind::append_result_text:
      append_result_box_text(event.text);
      break;
    case DisplayEvent::Kind::show_preview:
      preview_canvas_.show_at(preview_place());
      break;
    case DisplayEvent::Kind::hide_preview:
      preview_canvas_.hide();
      break;
    case DisplayEvent::Kind::copy_result:
      copy_result_box_to_clipboard();
      break;
    case DisplayEvent::Kind::open_address:
      ShellExecuteW(window_, L"open", wide(event.text).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      break;
    case DisplayEvent::Kind::show_message:
      show_message_box(event.title, event.text);
      break;
    case DisplayEvent::Kind::show_notice:
      append_notice(event.text);
      break;
    case DisplayEvent::Kind::batch_worker_ended:
      continue_hand_out();
      break;
    case DisplayEvent::Kind::engine_load_ended:
      on_engine_load_ended();
      break;
    case DisplayEvent::Kind::token_answered:
      settings_window_.on_token_answered(event.token_fetch, Bytes(event.text.begin(), event.text.end()));
      break;
  }
}

std::string MainWindow::result_box_text() const { return control_text(kResultBoxId); }

void MainWindow::set_result_box_text(const std::string& text) {
  const DrawingPaused paused(control(kResultBoxId));
  set_control_text(kResultBoxId, text);
}

void MainWindow::append_result_box_text(const std::string& text) {
  const HWND result_box = control(kResultBoxId);
  const DrawingPaused paused(result_box);
  const int length = GetWindowTextLengthW(result_box);
  SendMessageW(result_box, EM_SETSEL, length, length);
  SendMessageW(result_box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide(text).c_str()));
}

void MainWindow::append_notice(const std::string& text) {
  const std::string current = result_box_text();
  const bool line_ended = current.empty() || (current.size() >= 2 && current.compare(current.size() - 2, 2, "\r\n") == 0);
  append_result_box_text((line_ended ? "" : "\r\n") + text + "\r\n");
}

void MainWindow::copy_result_box_to_clipboard() {
  const std::wstring text = wide(result_box_text());
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return;
  if (void* target = GlobalLock(memory)) {
    std::memcpy(target, text.c_str(), bytes);
    GlobalUnlock(memory);
  }
  if (OpenClipboard(window_)) {
    EmptyClipboard();
    // The clipboard owns the memory once SetClipboardData succeeds.
    if (SetClipboardData(CF_UNICODETEXT, memory) != nullptr) memory = nullptr;
    CloseClipboard();
  }
  if (memory != nullptr) GlobalFree(memory);
}

void MainWindow::show_message_box(const std::string& title, const std::string& text) {
  const ModalDialogScope modal(modal_dialogs_);
  MessageBoxW(window_, wide(text).c_str(), wide(title.empty() ? std::string(kDefaultMessageTitle) : title).c_str(),
              MB_OK);
}

// --- Control handlers ---------------------------------------------------------------------------

void MainWindow::set_topmost(bool topmost) {
  SetWindowPos(window_, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void MainWindow::on_topmost_clicked() { set_topmost(is_ticked(kTopmostCheckId)); }

void MainWindow::on_excel_clicked() { EnableWindow(control(kSogouCheckId), !is_ticked(kExcelCheckId)); }

void MainWindow::on_batch_box_changed(int id) {
  const std::string text = control_text(id);
  const std::string limited = limited_to_ten(text);
  // Setting the text raises this handler once more, with a text that stays as it is.
  if (limited != text) set_control_text(id, limited);
  display_->set_batch_texts(control_text(kConcurrencyEditId), control_text(kRetriesEditId));
}

void MainWindow::on_load_clicked() {
  if (modal_dialog_open()) return;
  const std::wstring filter = open_dialog_filter(kOpenDialogFilter);
  const std::wstring initial_folder = program_directory_.wstring();
  std::wstring file_name(32768, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = file_name.data();
  dialog.nMaxFile = static_cast<DWORD>(file_name.size());
  dialog.lpstrInitialDir = initial_folder.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  {
    const ModalDialogScope modal(modal_dialogs_);
    // A cancelled dialog ends here: recognising an empty or an earlier picture is never what was meant.
    if (!GetOpenFileNameW(&dialog)) return;
  }
  file_name.resize(wcslen(file_name.c_str()));
  if (!recognize_file(std::filesystem::path(file_name))) return;
  set_control_text(kResultBoxId, "");
  const bool table = is_ticked(kExcelCheckId);
  const bool sogou = is_ticked(kSogouCheckId);
  // A picture recognised on this machine never goes to the online service the usual title names.
  const bool local = uses_local_route(recognition_context());
  SetWindowTextW(window_, wide(table   ? "已启动文档识别"
                               : sogou ? "已启动搜狗识别"
                               : local ? "已启动本地识别"
                                       : "已启动百度识别")
                              .c_str());
}

void MainWindow::on_files_dropped(const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return;
  // Several files at once: the first picture among them, not a name that is no file.
  auto chosen = files.front();
  for (const auto& file : files) {
    if (is_picture_name(file)) {
      chosen = file;
      break;
    }
  }
  recognize_file(chosen);
}

bool MainWindow::recognize_file(const std::filesystem::path& file) {
  // Measured before it is read: a file the chosen route can never take is refused at once, and a
  // huge one never stalls the window while it is read. One that cannot be read is recognised as an
  // empty picture, which the flows report.
  const bool local = uses_local_route(recognition_context());
  FileContent picture = read_file(file, largest_picture_file(local));
  if (picture.status == FileContent::Status::too_large) {
    preview_canvas_.hide();
    set_control_text(kResultBoxId, kPictureTooLargeMessage);
    SetWindowTextW(window_, wide(failed_title(0)).c_str());
    return false;
  }
  start_recognition(std::move(picture.bytes));
  return true;
}

void MainWindow::on_clear_clicked() { set_control_text(kResultBoxId, ""); }

void MainWindow::on_batch_clicked() {
  if (modal_dialog_open()) return;
  bool began = false;
  {
    const ModalDialogScope modal(modal_dialogs_);  // the folder browser
    began = begin_batch(recognition_context(), state_.batch);
  }
  if (began) continue_hand_out();
}

// The batch hand-out runs from the message loop, never in a loop of its own: each worker's end
// (a display event) and a timer at least every recheck interval give it its next step.
void MainWindow::continue_hand_out() {
  if (!state_.batch.handing_out) return;
  const BatchTiming timing;
  if (continue_batch(recognition_context(), state_.batch, timing)) {
    KillTimer(window_, kBatchRecheckTimerId);
  } else {
    SetTimer(window_, kBatchRecheckTimerId, static_cast<UINT>(timing.recheck.count()), nullptr);
  }
}

RecognitionContext MainWindow::recognition_context() const {
  RecognitionContext context(display_, program_directory_);
  context.local_engine = state_.local_engine;
  return context;
}

void MainWindow::on_about_requested() {
  if (modal_dialog_open()) return;
  const bool local = route_in_effect(program_directory_, state_.local_engine.get()) != Route::online;
  const std::string text = std::string(kMainWindowCaption) + "\r\n版本 " + QW_VERSION_THREE_PARTS + "\r\n\r\n识别方式：" +
                           (local ? kLocalRouteName : kOnlineRouteName) + "\r\n设置文件：" +
                           text_from_path(config::config_file_path(program_directory_));
  show_message_box("关于", text);
}

void MainWindow::on_shown_and_idle() {
  if (route_in_effect(program_directory_, state_.local_engine.get()) != Route::online) state_.local_engine->warm_up();
}

void MainWindow::on_engine_load_ended() {
  const engine::EngineLoader::Status status = state_.local_engine->status();
  settings_window_.show_engine_status(status);
  // A run's own failure is in its report; a warm-up's is said here, the moment it happens.
  if (status.stage != engine::EngineLoader::Stage::failed || !status.warmed_up) return;
  switch (route_in_effect(program_directory_, state_.local_engine.get())) {
    case Route::local_chosen:
      append_notice(status.failure);
      break;
    case Route::local_by_default:
      if (state_.local_engine->take_fallback_notice()) append_notice(fallback_notice(status.failure));
      break;
    case Route::online:
      break;
  }
}

void MainWindow::on_capture_requested() { capture_overlay_.open_or_activate(window_); }

void MainWindow::on_settings_requested() { settings_window_.open_or_activate(window_); }

void MainWindow::on_capture_selected(Picture24 selection) {
  RECT preview = preview_place();
  preview.right -= scaled(kCapturePreviewNarrowing, dpi_);
  const RecognitionKind kind = chosen_kind();
  const bool local = kind != RecognitionKind::sogou && uses_local_route(recognition_context());
  if (!local || selection.empty()) {
    // A click without a drag gives no bytes, and the recognition reports the empty picture.
    start_recognition(encode_png(selection), preview);
    return;
  }
  // The engine reads the pixels as they are and its worker starts first; a PNG is made only if the
  // run goes online after all (an engine that cannot load), on the worker.
  auto frozen = std::make_shared<const Picture24>(std::move(selection));
  start_worker(kind, std::make_shared<const PictureInput>(engine::image_of(*frozen), [frozen] {
                 const ComApartment com;
                 return encode_png(*frozen);
               }));
  // What the window keeps of the picture is made while the engine reads: a BMP file is a copy of the
  // rows, and the preview is drawn from the pixels with no codec.
  state_.shared_picture.set(bmp_file_bytes(*frozen));
  preview_canvas_.set_picture(*frozen);
  preview_canvas_.show_at(preview);
}

bool MainWindow::on_result_box_wheel(WPARAM wparam) {
  const WORD keys = GET_KEYSTATE_WPARAM(wparam);
  const bool ctrl_alone = (keys & MK_CONTROL) != 0 && (keys & MK_SHIFT) == 0 && GetKeyState(VK_MENU) >= 0;
  if (!ctrl_alone) return false;
  const int notches = GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA;
  result_font_points_ += notches > 0 ? 1 : -1;
  UniqueFont result_font = make_result_font();
  SendMessageW(control(kResultBoxId), WM_SETFONT, reinterpret_cast<WPARAM>(result_font.get()), TRUE);
  std::swap(result_font_, result_font);  // the box no longer uses the old font, which goes now
  return true;
}

LRESULT CALLBACK MainWindow::result_box_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                                  DWORD_PTR reference) {
  auto* self = reinterpret_cast<MainWindow*>(reference);
  return handle_without_exceptions(message, [&]() -> LRESULT {
    switch (message) {
      case WM_MOUSEWHEEL:
        if (self->on_result_box_wheel(wparam)) return 0;
        break;
      case WM_NCDESTROY:
        RemoveWindowSubclass(window, &MainWindow::result_box_procedure, kResultBoxSubclassId);
        break;
    }
    return DefSubclassProc(window, message, wparam, lparam);
  });
}

// --- Recognition ---------------------------------------------------------------------------------

RECT MainWindow::preview_place() const {
  RECT place{};
  const HWND result_box = control(kResultBoxId);
  GetWindowRect(result_box, &place);
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

RecognitionKind MainWindow::start_recognition(Bytes picture) {
  return start_recognition(std::move(picture), preview_place());
}

RecognitionKind MainWindow::start_recognition(Bytes picture, const RECT& preview) {
  state_.shared_picture.set(std::move(picture));
  auto picture_bytes = state_.shared_picture.snapshot();
  preview_canvas_.set_picture(*picture_bytes);
  preview_canvas_.show_at(preview);
  const RecognitionKind kind = chosen_kind();
  start_worker(kind, std::make_shared<const PictureInput>(std::move(picture_bytes)));
  return kind;
}

RecognitionKind MainWindow::chosen_kind() const {
  return is_ticked(kExcelCheckId)   ? RecognitionKind::table
         : is_ticked(kSogouCheckId) ? RecognitionKind::sogou
                                    : RecognitionKind::general;
}

void MainWindow::start_worker(RecognitionKind kind, std::shared_ptr<const PictureInput> picture) {
  // Everything the worker uses is its own: the display by shared ownership, the rest by value.
  const bool high_accuracy = state_.high_accuracy.load();
  const bool started = workers_.start([kind, high_accuracy, context = recognition_context(), picture = std::move(picture)] {
    const RunClock clock;
    try {
      switch (kind) {
        case RecognitionKind::table:
          recognize_table_on_chosen_route(context, *picture);
          break;
        case RecognitionKind::sogou:
          recognize_picture_sogou(context, picture->file());
          break;
        case RecognitionKind::general:
          recognize_picture_on_chosen_route(context, *picture, high_accuracy);
          break;
      }
    } catch (...) {
      // Memory ran out or the system failed this run: it ends in a failure report, never silently
      // and never by taking the program down.
      try {
        context.display.set_title(failed_title(clock.elapsed_seconds()));
        context.display.append_result_text(std::string(kInternalFailureMessage) + "\r\n");
      } catch (...) {
      }
    }
  });
  if (!started) {
    // No thread for this run: it ends as a run that failed would, never with the start title for good.
    display_->set_title(failed_title(0));
    display_->append_result_text(std::string(kInternalFailureMessage) + "\r\n");
  }
}

// --- Small helpers -------------------------------------------------------------------------------

bool MainWindow::is_ticked(int id) const { return is_checked(control(id)); }

std::string MainWindow::control_text(int id) const { return gbk(window_text(control(id))); }

void MainWindow::set_control_text(int id, const std::string& text) { SetWindowTextW(control(id), wide(text).c_str()); }

}  // namespace qw::app
