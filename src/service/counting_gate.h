// At most a fixed number of holders at once; the others wait for a pass. Bounds what the service
// holds in memory at once (pictures, the runtime's buffers), however many clients ask.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace qw {

class CountingGate {
 public:
  explicit CountingGate(std::size_t at_once) : at_once_(std::max<std::size_t>(at_once, 1)) {}
  CountingGate(const CountingGate&) = delete;
  CountingGate& operator=(const CountingGate&) = delete;

  // Held for as long as the holder's work lasts; the gate must outlive it.
  class Pass {
   public:
    explicit Pass(CountingGate& gate) : gate_(&gate) {
      std::unique_lock<std::mutex> lock(gate_->mutex_);
      gate_->left_.wait(lock, [&] { return gate_->inside_ < gate_->at_once_; });
      ++gate_->inside_;
    }
    Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Pass& operator=(Pass&&) = delete;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass() {
      if (!gate_) return;
      {
        std::lock_guard<std::mutex> lock(gate_->mutex_);
        --gate_->inside_;
      }
      gate_->left_.notify_one();
    }

   private:
    CountingGate* gate_;
  };

  std::size_t at_once() const { return at_once_; }

 private:
  const std::size_t at_once_;
  std::mutex mutex_;
  std::condition_variable left_;
  std::size_t inside_ = 0;
};

}  // namespace qw
