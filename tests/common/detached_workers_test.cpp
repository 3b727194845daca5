// Detached workers: waiting for them with and without a deadline, and a count that outlives its
// owner while a worker still runs. Run under ThreadSanitizer too.
#include "common/detached_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

namespace qw {
namespace {

using namespace std::chrono_literals;

TEST(DetachedWorkers, WaitsForEveryWorkerAndOnlyUntilItsDeadline) {
  DetachedWorkers workers;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<int> finished{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(workers.start([released, &finished] {
      released.wait();
      ++finished;
    }));
  }
  ASSERT_TRUE(workers.start([] { throw std::runtime_error("a worker's failure ends that worker alone"); }));
  EXPECT_FALSE(workers.wait_until_idle(50ms));
  release.set_value();
  EXPECT_TRUE(workers.wait_until_idle(10s));
  EXPECT_EQ(finished.load(), 3);
  workers.wait_until_idle();  // idle: returns at once
}

TEST(DetachedWorkers, AWorkerMayOutliveTheObjectThatStartedIt) {
  std::promise<void> release;
  // Shared: the worker may still be inside set_value when the test ends.
  const auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  {
    DetachedWorkers workers;
    ASSERT_TRUE(workers.start([released = release.get_future().share(), done] {
      released.wait();
      done->set_value();
    }));
  }
  release.set_value();
  EXPECT_EQ(finished.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace qw
