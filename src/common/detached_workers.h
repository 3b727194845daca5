// Worker threads that nobody joins, counted so that whoever started them can still wait, with a
// deadline, for the ones that run when it ends. The count is shared with every worker, so it
// outlives this object while a worker still runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace qw {

class DetachedWorkers {
 public:
  // Runs `work` on a new thread. `work` must hold what it uses by value or shared ownership; an
  // exception it throws ends the worker and nothing else. False when no thread could be started.
  bool start(std::function<void()> work);
  // Waits until every worker started here has ended, or `timeout` has passed. True when all ended.
  bool wait_until_idle(std::chrono::milliseconds timeout) const;
  void wait_until_idle() const;

 private:
  struct Running {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
  };
  std::shared_ptr<Running> running_ = std::make_shared<Running>();
};

}  // namespace qw
