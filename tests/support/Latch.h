// A latch that also gives up: a test that fails must still let the work items
// it holds return.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace sorvane::test {

class Latch {
 public:
  explicit Latch(std::size_t count) : count_(count) {}
  void arrive() {
    std::lock_guard guard(lock_);
    if (count_ > 0 && --count_ == 0) changed_.notify_all();
  }
  bool wait(std::chrono::seconds limit) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [this] { return count_ == 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t count_;
};

}  // namespace sorvane::test
