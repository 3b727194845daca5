// The window program's recognition workers: each runs on a thread of its own that nobody joins,
// while the program can still wait, with a deadline, for the ones that run when it ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace qw::app {

class WorkerThreads {
 public:
  // Runs `work` on a new thread. `work` must hold what it uses by value or shared ownership; an
  // exception it throws ends the worker and nothing else. False when no thread could be started.
  bool start(std::function<void()> work);
  // Waits until every worker started here has ended, or `timeout` has passed. True when all ended.
  bool wait_until_idle(std::chrono::milliseconds timeout);

 private:
  struct Running {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
  };
  // Shared with every worker, so the count outlives this object while a worker still runs.
  std::shared_ptr<Running> running_ = std::make_shared<Running>();
};

}  // namespace qw::app
