#include "common/file_io.h"

#include <windows.h>

#include <chrono>
#include <thread>

#include "common/unique_handle.h"

namespace qw {
namespace {

struct CloseFile {
  static HANDLE empty() { return INVALID_HANDLE_VALUE; }
  void operator()(HANDLE file) const { CloseHandle(file); }
};
using FileHandle = UniqueHandle<HANDLE, CloseFile>;

}  // namespace

FileContent read_file(const std::filesystem::path& file, std::uint64_t max_bytes) {
  using Status = FileContent::Status;
  // FILE_SHARE_DELETE lets a writer rename a new version over the file while we read it.
  FileHandle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) {
    const DWORD error = GetLastError();
    return {error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Status::missing : Status::unreadable, {}};
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle.get(), &size)) return {Status::unreadable, {}};
  if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) return {Status::too_large, {}};
  FileContent content{Status::read, {}};
  std::uint8_t buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(handle.get(), buffer, sizeof buffer, &n, nullptr)) return {Status::unreadable, {}};
    if (n == 0) break;
    content.bytes.insert(content.bytes.end(), buffer, buffer + n);
    // The file may grow while we read it; the limit holds all the same.
    if (content.bytes.size() > max_bytes) return {Status::too_large, {}};
  }
  return content;
}

namespace detail {

bool write_new_file_durably(const std::filesystem::path& file, std::string_view content) {
  FileHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return false;
  std::size_t written = 0;
  while (written < content.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - written, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(handle.get(), content.data() + written, chunk, &n, nullptr) || n == 0) return false;
    written += n;
  }
  // Closing is the last step that can fail: its result is the write's.
  return FlushFileBuffers(handle.get()) && CloseHandle(handle.release()) != 0;
}

// Whether a failed rename may succeed a moment later: another handle is open on the target.
bool target_held_open(DWORD error, const std::filesystem::path& target) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
  if (error != ERROR_ACCESS_DENIED) return false;
  // Windows answers "access denied" both for a target held open with FILE_SHARE_DELETE and for a
  // read-only one; only the first can pass.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Windows refuses to replace a file while any handle is open on it, even one that shares delete,
  // so a reader (ours, an editor, a virus scanner) holding it for a moment makes the rename fail.
  // Readers hold it for microseconds: try again, briefly, since a settings write runs on the UI
  // thread. Anything else (a read-only file, no permission) fails at once: waiting cannot help.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    if (!target_held_open(GetLastError(), to) || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(attempt < 20 ? 0 : 1));
  }
}

int process_id() { return static_cast<int>(GetCurrentProcessId()); }

}  // namespace detail
}  // namespace qw
