// Start-up cost of the window program beside a minimal Win32 window program built the same way:
// the time from CreateProcess until the program's first top-level window is visible, and the
// program's private memory (commit charge) once it has settled. The programs run in turns several
// times in one run and the medians are compared, so the ratios hold on a shared, noisy machine (and
// under Wine, whose own process start-up is in every figure alike). The yardstick runs twice: bare,
// which the targets are judged against, and with one control and an OLE drop target, the platform
// pieces every start of ours must load, so the share that is the program's own shows too.
//
// The program runs in two folders, both with the offline engine beside it: one as a user unzips it
// (no 配置.ini, so the engine warms up once the window is shown) and one whose 配置.ini chooses the
// online route (no warm-up). Their times to the window shown, taken in the same turns, show whether
// the warm-up delays the window. Memory is judged on the folder without the warm-up: in the other,
// 1.5 s after the window is shown, the engine is warming up (loading, then its first runs), which is
// no start-up cost.
//
//   bench_startup.exe WITH_WARM_UP_EXE WITHOUT_WARM_UP_EXE [RUNS]
//       (bench_minimal_window.exe beside this program; 11 runs of each by default)
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr DWORD kShowDeadlineMs = 30000;
constexpr DWORD kSettleMs = 1500;
constexpr DWORD kExitDeadlineMs = 5000;

struct Sample {
  double shown_ms = 0;
  double private_kib = 0;
};

struct WindowSearch {
  DWORD process_id;
  HWND found;
};

BOOL CALLBACK find_visible_window(HWND window, LPARAM search_address) {
  auto* search = reinterpret_cast<WindowSearch*>(search_address);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process_id && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

double milliseconds_between(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

class ProcessHandles {
 public:
  explicit ProcessHandles(const PROCESS_INFORMATION& info) : info_(info) {}
  ~ProcessHandles() {
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  ProcessHandles(const ProcessHandles&) = delete;
  ProcessHandles& operator=(const ProcessHandles&) = delete;
  HANDLE process() const { return info_.hProcess; }
  DWORD id() const { return info_.dwProcessId; }

 private:
  PROCESS_INFORMATION info_;
};

std::wstring folder_of(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::optional<Sample> measure_once(const std::wstring& program, const wchar_t* arguments = L"") {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::wstring command_line = L"\"" + program + L"\" " + arguments;
  const std::wstring folder = folder_of(program);
  LARGE_INTEGER started;
  QueryPerformanceCounter(&started);
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &info)) {
    std::fwprintf(stderr, L"cannot start %ls (error %lu)\n", program.c_str(), GetLastError());
    return std::nullopt;
  }
  const ProcessHandles process(info);
  WindowSearch search{process.id(), nullptr};
  const ULONGLONG give_up = GetTickCount64() + kShowDeadlineMs;
  while (!search.found && GetTickCount64() < give_up) {
    EnumWindows(find_visible_window, reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(1);
  }
  LARGE_INTEGER shown;
  QueryPerformanceCounter(&shown);
  std::optional<Sample> sample;
  if (search.found) {
    Sleep(kSettleMs);
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(process.process(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory)) {
      // The commit charge, which Windows documents as the process's private memory (PrivateUsage
      // holds the same figure there, but Wine leaves it 0).
      sample = Sample{milliseconds_between(started, shown), memory.PagefileUsage / 1024.0};
    }
    PostMessageW(search.found, WM_CLOSE, 0, 0);
  } else {
    std::fwprintf(stderr, L"%ls showed no window within %lu ms\n", program.c_str(), kShowDeadlineMs);
  }
  if (WaitForSingleObject(process.process(), kExitDeadlineMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.process(), 1);
    WaitForSingleObject(process.process(), kExitDeadlineMs);
  }
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::wstring beside_this_program(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return folder_of(std::wstring(path, length)) + L"\\" + name;
}

// The medians of one kind of start's samples.
struct Medians {
  double shown_ms = 0;
  double private_kib = 0;
};

class Samples {
 public:
  void add(const Sample& sample) {
    shown_ms_.push_back(sample.shown_ms);
    private_kib_.push_back(sample.private_kib);
  }
  Medians medians() const { return {median(shown_ms_), median(private_kib_)}; }

 private:
  std::vector<double> shown_ms_, private_kib_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fwprintf(stderr, L"usage: bench_startup.exe WITH_WARM_UP_EXE WITHOUT_WARM_UP_EXE [RUNS]\n");
    return 2;
  }
  const std::wstring warming = argv[1];
  const std::wstring online = argv[2];
  const std::wstring yardstick = beside_this_program(L"bench_minimal_window.exe");
  const int runs = argc > 3 ? std::max(1, _wtoi(argv[3])) : 11;

  // One unmeasured start of each first: the first start after a build pays for loading the files.
  for (const std::wstring* program : {&warming, &online, &yardstick}) measure_once(*program);
  Samples warming_samples, online_samples, bare_samples, platform_samples;
  for (int run = 0; run < runs; ++run) {
    // The two folders take turns at going first, so neither gains from the other's leftovers.
    const bool warming_first = run % 2 == 0;
    const auto first = measure_once(warming_first ? warming : online);
    const auto second = measure_once(warming_first ? online : warming);
    const auto bare = measure_once(yardstick);
    const auto platform = measure_once(yardstick, L"/platform");
    if (!first || !second || !bare || !platform) return 1;
    const Sample& with_warm_up = warming_first ? *first : *second;
    const Sample& without_warm_up = warming_first ? *second : *first;
    warming_samples.add(with_warm_up);
    online_samples.add(without_warm_up);
    bare_samples.add(*bare);
    platform_samples.add(*platform);
    std::printf("run %d: window shown %.1f / %.1f / %.1f / %.1f ms; private memory %.0f / %.0f / %.0f KiB\n", run + 1,
                with_warm_up.shown_ms, without_warm_up.shown_ms, bare->shown_ms, platform->shown_ms,
                without_warm_up.private_kib, bare->private_kib, platform->private_kib);
  }
  const Medians ours = warming_samples.medians();
  const Medians ours_online = online_samples.medians();
  const Medians bare = bare_samples.medians();
  const Medians platform = platform_samples.medians();
  std::printf("(times: program with the warm-up / program without / minimal window / minimal window with control"
              " and drop target; memory: the last three)\n");
  std::printf("median window shown: %.1f ms with the warm-up, %.1f ms without; %.1f ms minimal window, %.1f ms"
              " with control and drop target\n", ours.shown_ms, ours_online.shown_ms, bare.shown_ms, platform.shown_ms);
  std::printf("median private memory 1.5 s after the window is shown: %.0f KiB program without the warm-up, %.0f KiB"
              " minimal window, %.0f KiB with control and drop target\n",
              ours_online.private_kib, bare.private_kib, platform.private_kib);
  std::printf("start-up time ratio: %.2f (target <= 1.5)\n", ours.shown_ms / bare.shown_ms);
  std::printf("start-up time ratio with the warm-up / without: %.2f (the warm-up must not delay the window)\n",
              ours.shown_ms / ours_online.shown_ms);
  std::printf("private memory ratio: %.2f (target <= 1.5)\n", ours_online.private_kib / bare.private_kib);
  // The share that is the program's own: against a window that loads the same platform pieces.
  std::printf("start-up time ratio beside the window with control and drop target: %.2f\n",
              ours.shown_ms / platform.shown_ms);
  std::printf("private memory ratio beside the window with control and drop target: %.2f\n",
              ours_online.private_kib / platform.private_kib);
  return 0;
}
