// N threads that each run one task per batch, all started together while the
// caller waits for every one of them: the shape of N asynchronous calls
// started at once, without the component. Between batches the threads sleep
// on a condition variable, as the workers of a thread pool do.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvane::bench {

// N of the concurrent benchmarks: every processor the process may see.
inline int ProcessorCount() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }
// Threads that call at once in the scaling benchmarks: every processor but one.
inline int CallingThreads() { return std::max(1, ProcessorCount() - 1); }

class ThreadBatch {
 public:
  explicit ThreadBatch(std::size_t count) {
    threads.reserve(count);
    for (std::size_t k = 0; k < count; ++k) threads.emplace_back([this] { Serve(); });
  }
  ~ThreadBatch() {
    {
      const std::lock_guard guard(lock);
      stopping = true;
    }
    start.notify_all();
    for (std::thread& thread : threads) thread.join();
  }
  ThreadBatch(const ThreadBatch&) = delete;
  ThreadBatch& operator=(const ThreadBatch&) = delete;

  // Runs `work` once on every thread and returns when all have finished.
  void Run(const std::function<void()>& work) {
    std::unique_lock guard(lock);
    task = &work;
    running = threads.size();
    ++batch;
    start.notify_all();
    finished.wait(guard, [this] { return running == 0; });
    task = nullptr;
  }

 private:
  void Serve() {
    std::unique_lock guard(lock);
    std::size_t done = 0;  // the last batch this thread ran
    for (;;) {
      start.wait(guard, [&] { return stopping || batch != done; });
      if (stopping) return;
      done = batch;
      const std::function<void()>* work = task;
      guard.unlock();
      (*work)();
      guard.lock();
      if (--running == 0) finished.notify_one();
    }
  }

  std::mutex lock;
  std::condition_variable start;
  std::condition_variable finished;
  const std::function<void()>* task = nullptr;
  std::size_t batch = 0;
  std::size_t running = 0;
  bool stopping = false;
  std::vector<std::thread> threads;
};

}  // namespace sorvane::bench
