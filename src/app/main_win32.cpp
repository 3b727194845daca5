// qingwu-ocr.exe: the start routine of the window program.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <chrono>

#include "app/main_window.h"
#include "common/paths.h"
#include "recognition/process_state.h"

namespace {

// After the main window has closed, recognitions still running get this long to end; then the
// process ends without them (their writes already go nowhere).
constexpr std::chrono::milliseconds kWorkerGrace{2500};

// OleInitialize for the UI thread (drag and drop, the shell's dialogs), undone at the end.
class OleScope {
 public:
  OleScope() : initialised_(SUCCEEDED(OleInitialize(nullptr))) {}
  ~OleScope() {
    if (initialised_) OleUninitialize();
  }
  OleScope(const OleScope&) = delete;
  OleScope& operator=(const OleScope&) = delete;

 private:
  bool initialised_;
};

int run_message_loop(qw::app::MainWindow& window) {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (window.close_on_escape(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::filesystem::path program_directory = qw::program_directory();
  // Relative names (the open dialog's, a user's) start from the program's own folder.
  SetCurrentDirectoryW(program_directory.c_str());
  // The manifest asks for per-monitor awareness; this call is for systems that read it only from code,
  // and its failure (older systems, Wine) leaves the manifest's choice in place.
  using SetAwarenessFunction = BOOL(WINAPI*)(HANDLE);
  if (const auto set_awareness = reinterpret_cast<SetAwarenessFunction>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")))) {
    set_awareness(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  }
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  const OleScope ole;

  qw::ProcessState state;
  qw::app::MainWindow window(state, program_directory);
  if (!window.create()) return 0;
  run_message_loop(window);
  if (!window.wait_for_workers(kWorkerGrace)) {
    // Workers still wait for a service: end the process now rather than run the C++ run-time's
    // teardown under their feet.
    ExitProcess(0);
  }
  return 0;
}
