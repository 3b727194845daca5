// Waiting in a test for something another thread or process does: always with a deadline, so a
// fault shows as a failed expectation with a message instead of a test that hangs until ctest's
// timeout.
#pragma once

#include <chrono>
#include <thread>

namespace qw::testing {

// Checks `done()` every few milliseconds until it holds (true) or `limit` has passed (false).
template <typename Condition>
bool wait_until(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace qw::testing
