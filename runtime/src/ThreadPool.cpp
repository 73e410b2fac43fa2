#include "ombrel/runtime/ThreadPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ombrel {
namespace {

class thread_pool {
 public:
  ~thread_pool() { shut_down(); }

  hresult submit(IWorkItemHandler* work) noexcept {
    if (!work) return hr::pointer;
    try {
      std::lock_guard guard(lock_);
      if (shut_down_) return hr::illegal_method_call;
      start_workers();
      queue_.emplace_back(work);
    } catch (const std::bad_alloc&) {
      return hr::out_of_memory;
    } catch (const std::system_error&) {
      return hr::out_of_memory;
    }
    wake_.notify_one();
    return hr::ok;
  }

  void shut_down() noexcept {
    std::vector<std::thread> workers;
    std::deque<com_ptr<IWorkItemHandler>> dropped;
    {
      std::lock_guard guard(lock_);
      shut_down_ = true;
      workers.swap(workers_);
      dropped.swap(queue_);
    }
    wake_.notify_all();
    for (std::thread& worker : workers) {
      if (worker.get_id() == std::this_thread::get_id()) {
        worker.detach();  // a work item shut the pool down: it cannot join itself
      } else {
        worker.join();
      }
    }
  }

 private:
  // Starts the workers on first use; a pool with at least one worker serves.
  void start_workers() {
    if (!workers_.empty()) return;
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    workers_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      try {
        workers_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        if (workers_.empty()) throw;
        break;
      }
    }
  }

  void run() noexcept {
    for (;;) {
      com_ptr<IWorkItemHandler> work;
      {
        std::unique_lock guard(lock_);
        wake_.wait(guard, [this] { return shut_down_ || !queue_.empty(); });
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      set_error_info(nullptr);
      work->Invoke();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<com_ptr<IWorkItemHandler>> queue_;
  std::vector<std::thread> workers_;
  bool shut_down_ = false;
};

thread_pool& process_pool() {
  static thread_pool pool;
  return pool;
}

}  // namespace

hresult run_on_thread_pool(IWorkItemHandler* work) noexcept { return process_pool().submit(work); }

void shut_down_thread_pool() noexcept { process_pool().shut_down(); }

}  // namespace ombrel
