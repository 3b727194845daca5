#include "app/worker_threads.h"

#include <system_error>
#include <thread>

namespace qw::app {

bool WorkerThreads::start(std::function<void()> work) {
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

bool WorkerThreads::wait_until_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(running_->mutex);
  return running_->ended.wait_for(lock, timeout, [this] { return running_->count == 0; });
}

}  // namespace qw::app
