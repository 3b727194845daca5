/*
 * Gives the POSIX side of file_io. read_file opens the file, checks its size with fstat and then
 * reads it in 64 KiB chunks. The detail functions give replace_file_atomically an exclusive
 * create, write and fsync, a rename and the process id. FileDescriptor closes its descriptor on
 * each early return.
 */
#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qw {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Marks the descriptor closed before closing it so the destructor does not close it twice, and
  // reports close's result so a failed close fails the write.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

FileContent read_file(const std::filesystem::path& file, std::uint64_t max_bytes) {
  using Status = FileContent::Status;
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  // Only ENOENT counts as missing; any other error, such as EACCES, is unreadable, which a writer
  // must not replace.
  if (fd.get() < 0) return {errno == ENOENT ? Status::missing : Status::unreadable, {}};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return {Status::unreadable, {}};
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return {Status::too_large, {}};
  FileContent content{Status::read, {}};
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) return {Status::unreadable, {}};
    if (n == 0) break;
    content.bytes.insert(content.bytes.end(), buffer, buffer + n);
    // The file may grow while we read it; the limit holds all the same.
    if (content.bytes.size() > max_bytes) return {Status::too_large, {}};
  }
  return content;
}

namespace detail {

bool write_new_file_durably(const std::filesystem::path& file, std::string_view content) {
  // O_EXCL makes the open fail on an existing name instead of writing into that file.
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) return false;
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd.get(), content.data() + written, content.size() - written);
    // A short positive write goes on from where it stopped; zero or a negative result gives false.
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return ::fsync(fd.get()) == 0 && fd.close();
}

bool rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

int process_id() { return static_cast<int>(::getpid()); }

}  // namespace detail
}  // namespace qw
