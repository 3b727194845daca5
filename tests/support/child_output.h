// Reading what a child process writes, with a deadline: a child that hangs without writing, or
// without closing its output, fails the test instead of holding it until ctest's timeout. POSIX only.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace qw::testing {

// Appends what arrives on `fd` to `text` until the end of the output (true), until `enough(text)`
// holds (true), or until `limit` has passed (false).
template <typename Enough>
bool read_output(int fd, std::string& text, std::chrono::milliseconds limit, Enough enough) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (!enough(text)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled == 0) return false;
    if (polled < 0) continue;  // interrupted
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) return true;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return true;
}

}  // namespace qw::testing
