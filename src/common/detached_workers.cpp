#include "common/detached_workers.h"

#include <system_error>
#include <thread>

namespace qw {

bool DetachedWorkers::start(std::function<void()> work) {
  {
    std::lock_guard lock(running_->mutex);
    ++running_->count;
  }
  try {
    std::thread([running = running_, work = std::move(work)] {
      try {
        work();
      } catch (...) {
        // No exception leaves a thread: the worker's run is over and the program goes on.
      }
      // Told while this thread still holds its share of `running`: a waiter that saw the count reach
      // 0 may destroy its DetachedWorkers, and the condition variable lives on in that share.
      std::lock_guard lock(running->mutex);
      --running->count;
      running->ended.notify_all();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard lock(running_->mutex);
    --running_->count;
    return false;
  }
}

bool DetachedWorkers::wait_until_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(running_->mutex);
  return running_->ended.wait_for(lock, timeout, [this] { return running_->count == 0; });
}

void DetachedWorkers::wait_until_idle() const {
  std::unique_lock lock(running_->mutex);
  running_->ended.wait(lock, [this] { return running_->count == 0; });
}

}  // namespace qw
