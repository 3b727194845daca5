// The yardstick for the window program's start-up: the smallest Win32 program that shows a window,
// built with the same toolchain, flags and manifest (static, GUI subsystem, Unicode).
//
//   bench_minimal_window.exe            a bare window
//   bench_minimal_window.exe /platform  the same window with what every program of ours pays for at
//                                       start: one standard control (the manifest's common controls 6
//                                       load with it) and an OLE drop target
#include <windows.h>
#include <ole2.h>

#include <cwchar>

namespace {

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Refuses every drop: only the registration's cost is measured.
class RefusingDropTarget final : public IDropTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    *object = iid == IID_IUnknown || iid == IID_IDropTarget ? static_cast<IDropTarget*>(this) : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override { return refuse(effect); }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override { return refuse(effect); }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override { return refuse(effect); }

 private:
  static HRESULT refuse(DWORD* effect) {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command_line, int show) {
  const bool with_platform = std::wcsstr(command_line, L"/platform") != nullptr;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = L"MinimalWindow";
  if (!RegisterClassW(&window_class)) return 1;
  HWND window = CreateWindowExW(0, window_class.lpszClassName, L"minimal", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 302, 292, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  RefusingDropTarget drop_target;
  if (with_platform) {
    CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 1, 196, 30, 35, window, nullptr,
                    instance, nullptr);
    // Looked up, not imported, so that the bare window loads no OLE at all.
    if (HMODULE ole = LoadLibraryW(L"ole32.dll")) {
      const auto initialise = reinterpret_cast<HRESULT(WINAPI*)(void*)>(
          reinterpret_cast<void*>(GetProcAddress(ole, "OleInitialize")));
      const auto register_target = reinterpret_cast<HRESULT(WINAPI*)(HWND, IDropTarget*)>(
          reinterpret_cast<void*>(GetProcAddress(ole, "RegisterDragDrop")));
      if (initialise && register_target && SUCCEEDED(initialise(nullptr))) register_target(window, &drop_target);
    }
  }
  ShowWindow(window, show);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
