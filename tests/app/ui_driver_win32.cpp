// The end-to-end tests' hands where X input cannot reach: a console program that reads one command a line
// on stdin (fields separated by tabs, UTF-8) and answers one line on stdout, "ok VALUE" or "error WHY".
// Texts in commands and answers are UTF-8 with "\r", "\n" and "\\" escaped. It finds windows and controls,
// reads their texts and states, presses buttons, reads the clipboard, drops files through OLE drag and
// drop, tells which window is active and what a thread does with input (capture, focus, a move or size
// loop), reads the selected item of a tree view in another process, reads and sets the access list of a
// registry key (to make the program's writes fail), times a copy to the clipboard, reads a program's peak
// memory, and can hold a hotkey so that another program cannot have it.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <psapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/unique_handle.h"

namespace {

std::wstring from_utf8(const std::string& text) {
  const std::u16string wide = qw::to_utf16(text, qw::kCodePageUtf8);
  return {wide.begin(), wide.end()};
}

std::string to_utf8(const std::wstring& text) {
  return qw::from_utf16(std::u16string(text.begin(), text.end()), qw::kCodePageUtf8);
}

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

// A command's field as the test meant it: "\r", "\n" and "\\" stand for CR, LF and a backslash.
std::string unescaped(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char next = field[++i];
    out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
  }
  return out;
}

HWND handle_of(const std::string& text) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(std::stoll(text))); }
std::string number(long long value) { return std::to_string(value); }
std::string number(HWND window) { return number(static_cast<long long>(reinterpret_cast<INT_PTR>(window))); }

// The control `id` of `window`, or the window itself for id 0.
HWND target(const std::vector<std::string>& fields, std::size_t at) {
  const HWND window = handle_of(fields.at(at));
  const int id = fields.size() > at + 1 ? std::stoi(fields[at + 1]) : 0;
  return id == 0 ? window : GetDlgItem(window, id);
}

std::wstring window_text(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return L"";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                      &copied);
  text.resize(copied);
  return text;
}

std::string rect_text(const RECT& r) {
  return number(r.left) + " " + number(r.top) + " " + number(r.right - r.left) + " " + number(r.bottom - r.top);
}

struct PopupSearch {
  HWND owner;
  HWND found;
};

BOOL CALLBACK find_popup(HWND window, LPARAM lparam) {
  auto* search = reinterpret_cast<PopupSearch*>(lparam);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (GetWindow(window, GW_OWNER) == search->owner && IsWindowVisible(window) && std::wstring(name) == L"#32770") {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK collect_static_texts(HWND window, LPARAM lparam) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) == L"Static") {
    auto* texts = reinterpret_cast<std::wstring*>(lparam);
    const std::wstring text = window_text(window);
    if (!text.empty()) *texts += (texts->empty() ? L"" : L"|") + text;
  }
  return TRUE;
}

BOOL CALLBACK find_tree_view(HWND window, LPARAM lparam) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) != WC_TREEVIEWW) return TRUE;
  *reinterpret_cast<HWND*>(lparam) = window;
  return FALSE;
}

struct CloseProcess {
  void operator()(HANDLE process) const { CloseHandle(process); }
};
using ProcessHandle = qw::UniqueHandle<HANDLE, CloseProcess>;

// Memory lent in another process, for a control message whose pointer that process reads and fills.
class RemoteMemory {
 public:
  RemoteMemory(HANDLE process, std::size_t size)
      : process_(process), address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE)) {}
  ~RemoteMemory() {
    if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  }
  RemoteMemory(const RemoteMemory&) = delete;
  RemoteMemory& operator=(const RemoteMemory&) = delete;
  char* get() const { return static_cast<char*>(address_); }

 private:
  HANDLE process_;
  void* address_;
};

// The text of the selected item of the first tree view inside `window`. The tree belongs to another
// process, which reads the request and writes the text only in its own memory.
std::string tree_selection(HWND window) {
  HWND tree = nullptr;
  EnumChildWindows(window, &find_tree_view, reinterpret_cast<LPARAM>(&tree));
  if (tree == nullptr) return "error no tree view";
  const auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (item == nullptr) return "ok ";
  DWORD process_id = 0;
  GetWindowThreadProcessId(tree, &process_id);
  const ProcessHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process_id));
  if (!process) return "error no such process";
  constexpr int kTextChars = MAX_PATH;
  const RemoteMemory remote(process.get(), sizeof(TVITEMW) + kTextChars * sizeof(wchar_t));
  if (remote.get() == nullptr) return "error no memory in the tree's process";
  TVITEMW request{};
  request.mask = TVIF_TEXT;
  request.hItem = item;
  request.pszText = reinterpret_cast<wchar_t*>(remote.get() + sizeof(TVITEMW));
  request.cchTextMax = kTextChars;
  std::wstring text(kTextChars, L'\0');
  DWORD_PTR found = 0;
  if (!WriteProcessMemory(process.get(), remote.get(), &request, sizeof request, nullptr) ||
      !SendMessageTimeoutW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote.get()), SMTO_ABORTIFHUNG, 5000,
                           &found) ||
      !found || !ReadProcessMemory(process.get(), request.pszText, text.data(), kTextChars * sizeof(wchar_t), nullptr)) {
    return "error the selected item not read";
  }
  text.resize(wcsnlen(text.c_str(), kTextChars));
  return "ok " + escaped(to_utf8(text));
}

// What the thread of `window` does with input now: the window holding the mouse capture, whether
// the keyboard focus is `focus_id` (0: the window itself) or inside it, and whether a move or size
// loop runs, as "capture focused moving".
std::string thread_input(const std::vector<std::string>& f) {
  const HWND window = handle_of(f.at(1));
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return "error no input state";
  const HWND focus_target = target(f, 1);
  const bool focused = info.hwndFocus != nullptr && (info.hwndFocus == focus_target || IsChild(focus_target, info.hwndFocus));
  return "ok " + number(info.hwndCapture) + " " + number(focused ? 1 : 0) + " " +
         number((info.flags & GUI_INMOVESIZE) != 0 ? 1 : 0);
}

std::string clipboard_text() {
  std::string text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = to_utf8(chars);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// --- Dropping files: a CF_HDROP data object and a drop source that lets go after a few rounds ----

class FileDataObject final : public IDataObject {
 public:
  explicit FileDataObject(const std::vector<std::wstring>& files) {
    std::size_t chars = 1;
    for (const auto& f : files) chars += f.size() + 1;
    drop_ = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* header = static_cast<DROPFILES*>(GlobalLock(drop_));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto* out = reinterpret_cast<wchar_t*>(header + 1);
    for (const auto& f : files) {
      std::copy(f.begin(), f.end(), out);
      out += f.size() + 1;
    }
    GlobalUnlock(drop_);
  }
  ~FileDataObject() { GlobalFree(drop_); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDataObject) {
      *object = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    const SIZE_T size = GlobalSize(drop_);
    HGLOBAL copy = GlobalAlloc(GHND, size);
    std::memcpy(GlobalLock(copy), GlobalLock(drop_), size);
    GlobalUnlock(copy);
    GlobalUnlock(drop_);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override {
    if (direction != DATADIR_GET) return E_NOTIMPL;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return SHCreateStdEnumFmtEtc(1, &format, formats);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  HGLOBAL drop_ = nullptr;
  ULONG references_ = 1;
};

// Keeps the drag going for a few rounds (so the target sees it enter and move), then drops.
class ReleasingDropSource final : public IDropSource {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDropSource) {
      *object = static_cast<IDropSource*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD) override {
    if (escape) return DRAGDROP_S_CANCEL;
    return ++rounds_ < 6 ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  int rounds_ = 0;
};

std::string drop_files(int x, int y, const std::vector<std::wstring>& files) {
  SetCursorPos(x, y);
  FileDataObject data(files);
  ReleasingDropSource source;
  DWORD effect = DROPEFFECT_NONE;
  const HRESULT result = DoDragDrop(&data, &source, DROPEFFECT_COPY, &effect);
  return result == DRAGDROP_S_DROP && effect != DROPEFFECT_NONE ? "ok dropped" : "error not dropped";
}

constexpr int kHeldHotkeyId = 1;

// The access list of a key under HKEY_CURRENT_USER, as SDDL text ("" when it cannot be read).
std::string key_access_list(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, READ_CONTROL, &key) != ERROR_SUCCESS) return "";
  DWORD size = 0;
  RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
  std::vector<BYTE> descriptor(size);
  std::string text;
  wchar_t* sddl = nullptr;
  if (size > 0 && RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data(), &size) == ERROR_SUCCESS &&
      ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                           DACL_SECURITY_INFORMATION, &sddl, nullptr)) {
    text = to_utf8(sddl);
    LocalFree(sddl);
  }
  RegCloseKey(key);
  return text;
}

bool set_key_access_list(const std::wstring& path, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  HKEY key = nullptr;
  bool set = false;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
    set = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  LocalFree(descriptor);
  return set;
}

bool set_clipboard_text(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return false;
  std::memcpy(GlobalLock(memory), text.c_str(), bytes);
  GlobalUnlock(memory);
  bool set = false;
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;  // the clipboard owns it then
    CloseClipboard();
  }
  if (!set) GlobalFree(memory);
  return set;
}

// For timing what a user waits for: a moment marked, and the wait from it until the program has
// put a control's text on the clipboard.
struct Stopwatch {
  LARGE_INTEGER marked{};
  double elapsed_ms() const {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - marked.QuadPart) / static_cast<double>(frequency.QuadPart);
  }
};
Stopwatch stopwatch;

// Waits until the clipboard holds the control's text, which is not empty and not `before`; the
// milliseconds since the mark, or an error after `deadline_ms`. The wait sleeps until the clipboard
// changes (a listener's WM_CLIPBOARDUPDATE): polling it each millisecond was a server call each time,
// and on two cores that CPU came out of the very recognition being timed. Only a copy whose text the
// control does not hold yet is followed by polling the control's text.
std::string wait_copied(HWND control, const std::string& before, int deadline_ms) {
  const ULONGLONG give_up = GetTickCount64() + static_cast<ULONGLONG>(deadline_ms);
  const HWND listener = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (listener == nullptr || !AddClipboardFormatListener(listener)) {
    if (listener != nullptr) DestroyWindow(listener);
    return "error no clipboard listener";
  }
  std::string answer = "error nothing copied within the deadline";
  std::string copied = clipboard_text();  // a copy may have come before the listener
  DWORD poll_ms = INFINITE;
  for (ULONGLONG now = GetTickCount64(); now < give_up; now = GetTickCount64()) {
    if (!copied.empty() && copied != before) {
      if (copied == to_utf8(window_text(control))) {
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.1f", stopwatch.elapsed_ms());
        answer = std::string("ok ") + elapsed;
        break;
      }
      poll_ms = 1;
    }
    const DWORD left = static_cast<DWORD>(give_up - now);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, poll_ms < left ? poll_ms : left, QS_ALLINPUT);
    MSG message;
    bool changed = false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.hwnd == listener && message.message == WM_CLIPBOARDUPDATE) changed = true;
      DispatchMessageW(&message);
    }
    if (changed) copied = clipboard_text();
  }
  RemoveClipboardFormatListener(listener);
  DestroyWindow(listener);
  return answer;
}

std::string run(const std::vector<std::string>& f) {
  const std::string& command = f.at(0);
  if (command == "find") {
    return "ok " + number(FindWindowW(from_utf8(f.at(1)).c_str(), nullptr));
  } else if (command == "text") {
    return "ok " + escaped(to_utf8(window_text(target(f, 1))));
  } else if (command == "settext") {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(target(f, 1), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(from_utf8(f.at(3)).c_str()),
                        SMTO_ABORTIFHUNG, 5000, &result);
    return "ok";
  } else if (command == "click") {
    PostMessageW(target(f, 1), BM_CLICK, 0, 0);  // posted: the click may open a modal dialog
    return "ok";
  } else if (command == "check") {
    DWORD_PTR state = 0;
    SendMessageTimeoutW(target(f, 1), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
    return "ok " + number(static_cast<long long>(state));
  } else if (command == "dropped") {  // whether a drop-down list shows its items
    DWORD_PTR dropped = 0;
    SendMessageTimeoutW(target(f, 1), CB_GETDROPPEDSTATE, 0, 0, SMTO_ABORTIFHUNG, 5000, &dropped);
    return "ok " + number(dropped != 0 ? 1 : 0);
  } else if (command == "state") {
    const HWND window = target(f, 1);
    if (!IsWindow(window)) return "ok gone";
    return std::string("ok ") + (IsWindowVisible(window) ? "visible" : "hidden") + " " +
           (IsWindowEnabled(window) ? "enabled" : "disabled");
  } else if (command == "lastvisible") {  // of a multi-line edit box: whether its last line is in view
    const HWND box = target(f, 1);
    RECT client{};
    GetClientRect(box, &client);
    const LRESULT lines = SendMessageW(box, EM_GETLINECOUNT, 0, 0);
    const LRESULT last_start = SendMessageW(box, EM_LINEINDEX, static_cast<WPARAM>(lines - 1), 0);
    const LRESULT place = SendMessageW(box, EM_POSFROMCHAR, static_cast<WPARAM>(last_start), 0);
    const int y = static_cast<short>(HIWORD(place));
    return std::string("ok ") + (place != -1 && y >= 0 && y < client.bottom ? "yes" : "no");
  } else if (command == "rect") {  // a control in its parent's client coordinates; id 0: the window on screen
    const HWND window = target(f, 1);
    RECT r{};
    GetWindowRect(window, &r);
    if (const HWND parent = GetParent(window); parent != nullptr && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) {
      MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    }
    return "ok " + rect_text(r);
  } else if (command == "screenrect") {
    RECT r{};
    GetWindowRect(target(f, 1), &r);
    return "ok " + rect_text(r);
  } else if (command == "client") {  // the client area's place on screen and size
    const HWND window = handle_of(f.at(1));
    RECT r{};
    GetClientRect(window, &r);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return "ok " + rect_text(r);
  } else if (command == "lineheight") {  // of a multi-line edit box: where its second line starts
    const HWND edit = target(f, 1);
    DWORD_PTR second_line = 0, first = 0, second = 0;
    SendMessageTimeoutW(edit, EM_LINEINDEX, 1, 0, SMTO_ABORTIFHUNG, 5000, &second_line);
    SendMessageTimeoutW(edit, EM_POSFROMCHAR, 0, 0, SMTO_ABORTIFHUNG, 5000, &first);
    SendMessageTimeoutW(edit, EM_POSFROMCHAR, second_line, 0, SMTO_ABORTIFHUNG, 5000, &second);
    return "ok " + number(static_cast<short>(HIWORD(second)) - static_cast<short>(HIWORD(first)));
  } else if (command == "foreground") {  // the window that takes the keyboard now
    return "ok " + number(GetForegroundWindow());
  } else if (command == "input") {  // window, control id: capture, focus there or not, move/size loop or not
    return thread_input(f);
  } else if (command == "idle") {  // window, deadline in ms: waits until its program has started and waits for input
    DWORD process_id = 0;
    GetWindowThreadProcessId(handle_of(f.at(1)), &process_id);
    const ProcessHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, process_id));
    if (!process) return "error no such process";
    return WaitForInputIdle(process.get(), static_cast<DWORD>(std::stoi(f.at(2)))) == 0 ? "ok" : "error not idle";
  } else if (command == "treeselection") {  // the selected item's text of the tree view inside a window
    return tree_selection(handle_of(f.at(1)));
  } else if (command == "topmost") {
    return std::string("ok ") + ((GetWindowLongW(handle_of(f.at(1)), GWL_EXSTYLE) & WS_EX_TOPMOST) ? "1" : "0");
  } else if (command == "syscolor") {
    const COLORREF colour = GetSysColor(std::stoi(f.at(1)));
    return "ok " + number(GetRValue(colour)) + " " + number(GetGValue(colour)) + " " + number(GetBValue(colour));
  } else if (command == "clipboard") {
    return "ok " + escaped(clipboard_text());
  } else if (command == "popup") {  // a visible dialog owned by the window
    PopupSearch search{handle_of(f.at(1)), nullptr};
    EnumWindows(&find_popup, reinterpret_cast<LPARAM>(&search));
    return "ok " + number(search.found);
  } else if (command == "dialogtext") {
    std::wstring texts;
    EnumChildWindows(handle_of(f.at(1)), &collect_static_texts, reinterpret_cast<LPARAM>(&texts));
    return "ok " + escaped(to_utf8(texts));
  } else if (command == "command") {
    PostMessageW(handle_of(f.at(1)), WM_COMMAND, MAKEWPARAM(std::stoi(f.at(2)), BN_CLICKED), 0);
    return "ok";
  } else if (command == "close") {
    PostMessageW(handle_of(f.at(1)), WM_CLOSE, 0, 0);
    return "ok";
  } else if (command == "resize") {
    SetWindowPos(handle_of(f.at(1)), nullptr, 0, 0, std::stoi(f.at(2)), std::stoi(f.at(3)),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return "ok";
  } else if (command == "move") {  // the window's top-left corner to this screen point
    SetWindowPos(handle_of(f.at(1)), nullptr, std::stoi(f.at(2)), std::stoi(f.at(3)), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return "ok";
  } else if (command == "select") {  // a drop-down list's item by position (-1: none)
    DWORD_PTR result = 0;
    SendMessageTimeoutW(target(f, 1), CB_SETCURSEL, static_cast<WPARAM>(std::stoi(f.at(3))), 0, SMTO_ABORTIFHUNG,
                        5000, &result);
    return "ok";
  } else if (command == "drop") {
    std::vector<std::wstring> files;
    for (std::size_t i = 3; i < f.size(); ++i) files.push_back(from_utf8(f[i]));
    return drop_files(std::stoi(f.at(1)), std::stoi(f.at(2)), files);
  } else if (command == "keyaccess") {  // a key of HKEY_CURRENT_USER: its access list as SDDL; with one, set it
    if (f.size() < 3) return "ok " + key_access_list(from_utf8(f.at(1)));
    return set_key_access_list(from_utf8(f.at(1)), from_utf8(f.at(2))) ? "ok" : "error not set";
  } else if (command == "setclipboard") {
    return set_clipboard_text(from_utf8(f.at(1))) ? "ok" : "error clipboard";
  } else if (command == "mark") {
    QueryPerformanceCounter(&stopwatch.marked);
    return "ok";
  } else if (command == "waitcopied") {  // window, control id, the clipboard's text before, deadline in ms
    return wait_copied(target(f, 1), f.at(3), std::stoi(f.at(4)));
  } else if (command == "memory") {  // the process of a window: peak working set and peak commit, in KiB
    DWORD process_id = 0;
    GetWindowThreadProcessId(handle_of(f.at(1)), &process_id);
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
    if (process == nullptr) return "error no such process";
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    const bool read = GetProcessMemoryInfo(process, &counters, sizeof counters);
    CloseHandle(process);
    if (!read) return "error no memory figures";
    return "ok " + number(static_cast<long long>(counters.PeakWorkingSetSize / 1024)) + " " +
           number(static_cast<long long>(counters.PeakPagefileUsage / 1024));
  } else if (command == "holdkey") {  // RegisterHotKey for this process, until releasekeys
    return RegisterHotKey(nullptr, kHeldHotkeyId, 0, static_cast<UINT>(std::stoi(f.at(1)))) ? "ok held" : "error taken";
  } else if (command == "releasekeys") {
    UnregisterHotKey(nullptr, kHeldHotkeyId);
    return "ok";
  }
  return "error unknown command " + command;
}

}  // namespace

int main() {
  OleInitialize(nullptr);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) fields.push_back(unescaped(field));
    if (fields.empty()) continue;
    std::string answer;
    try {
      answer = run(fields);
    } catch (const std::exception& e) {
      answer = std::string("error ") + e.what();
    }
    std::cout << answer << "\n" << std::flush;
    // Messages for this thread (a hotkey held, OLE's own) must not pile up.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  OleUninitialize();
  return 0;
}
