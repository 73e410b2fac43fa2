#include "ombrel/runtime/ThreadPool.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <new>
#include <thread>

namespace ombrel {
namespace {

class thread_pool;
// The pool whose worker this thread is, if any.
thread_local const thread_pool* current_worker_pool = nullptr;

// The thread's error information for a refusal: code and the pool's message.
void record_refusal() noexcept {
  try {
    const hstring message(u"the thread pool has been shut down");
    if (succeeded(originate_error(hr::illegal_method_call, message.get(), nullptr))) return;
  } catch (...) {
  }
  set_error_info(nullptr);
}

// Ends an accepted item that will not run.
void refuse(const com_ptr<IWorkItemHandler>& work) noexcept {
  if (const auto refusal = work.try_as<IWorkItemRefusal>()) {
    record_refusal();
    refusal->Refuse(hr::illegal_method_call);
  }
  set_error_info(nullptr);
}

void join_all(std::list<std::thread>& threads) noexcept {
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

// A new, empty list for the threads of workers that fork() left behind in a
// child process: never joined, never destroyed. Plain storage, so that each
// fork may start it over without allocating.
std::list<std::thread>& new_list_of_threads_left_behind() noexcept {
  alignas(std::list<std::thread>) static unsigned char storage[sizeof(std::list<std::thread>)];
  return *new (storage) std::list<std::thread>;
}

thread_pool* forking_pool = nullptr;  // the process pool while it exists

class thread_pool {
 public:
  thread_pool() noexcept {
    forking_pool = this;
    pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child);
  }
  ~thread_pool() {
    shut_down();
    forking_pool = nullptr;
  }

  hresult submit(IWorkItemHandler* work) noexcept {
    if (!work) return hr::pointer;
    std::list<std::thread> finished;
    hresult queued = hr::ok;
    {
      std::lock_guard guard(lock_);
      finished.swap(retired_);
      queued = enqueue(work);
    }
    if (succeeded(queued)) {
      wake_.notify_one();
    } else if (queued == hr::illegal_method_call) {
      record_refusal();
    }
    join_all(finished);
    return queued;
  }

  void shut_down() noexcept {
    std::unique_lock guard(lock_);
    shut_down_ = true;
    wake_.notify_all();
    // Workers refuse what is queued too; this thread helps, so that the queue
    // empties even when every worker is blocked on an item in it.
    while (!queue_.empty()) {
      com_ptr<IWorkItemHandler> work = std::move(queue_.front());
      queue_.pop_front();
      guard.unlock();
      refuse(work);
      work = nullptr;
      guard.lock();
    }
    const bool on_worker = current_worker_pool == this;
    if (on_worker) {
      for (std::thread& worker : workers_) {
        if (worker.get_id() == std::this_thread::get_id()) worker.detach();  // it cannot join itself
      }
      ++shutting_workers_;
    }
    // A worker that shuts the pool down from its item waits for every worker
    // but those doing the same, or two of them would wait for each other.
    exited_.wait(guard, [&] { return workers_.size() == (on_worker ? shutting_workers_ : 0u); });
    if (on_worker) --shutting_workers_;
    std::list<std::thread> finished;
    finished.swap(retired_);
    guard.unlock();
    join_all(finished);
  }

 private:
  using worker_slot = std::list<std::thread>::iterator;

  // fork() copies only the calling thread. The pool is locked across it, and
  // the child's pool forgets every worker but that thread (their threads do
  // not exist there): the child's work gets workers of its own, and its exit
  // waits for no thread that is not there. Queued items stay queued.
  static void before_fork() noexcept {
    if (forking_pool) forking_pool->lock_.lock();
  }
  static void after_fork_in_parent() noexcept {
    if (forking_pool) forking_pool->lock_.unlock();
  }
  static void after_fork_in_child() noexcept {
    thread_pool* pool = forking_pool;
    if (!pool) return;
    // Their waiters and owners are gone with the other threads: made anew.
    new (&pool->lock_) std::mutex;
    new (&pool->wake_) std::condition_variable;
    new (&pool->exited_) std::condition_variable;
    std::list<std::thread>& left = new_list_of_threads_left_behind();
    for (auto worker = pool->workers_.begin(); worker != pool->workers_.end();) {
      const auto next = std::next(worker);
      if (worker->get_id() != std::this_thread::get_id()) left.splice(left.end(), pool->workers_, worker);
      worker = next;
    }
    left.splice(left.end(), pool->retired_);
    pool->waiting_ = 0;
    pool->shutting_workers_ = 0;
  }

  // Under the lock. Adds a worker when more items wait than workers do.
  hresult enqueue(IWorkItemHandler* work) noexcept {
    if (shut_down_) return hr::illegal_method_call;
    try {
      queue_.emplace_back(work);
    } catch (...) {
      return hr::out_of_memory;
    }
    if (queue_.size() > waiting_ && workers_.size() < max_thread_pool_workers) {
      try {
        start_worker();
      } catch (...) {
        if (workers_.empty()) {  // nobody would ever run it
          queue_.pop_back();
          return hr::out_of_memory;
        }
      }
    }
    return hr::ok;
  }

  // Under the lock, which the new worker needs before it does anything.
  void start_worker() {
    const worker_slot slot = workers_.emplace(workers_.end());
    try {
      *slot = std::thread([this, slot] { run(slot); });
    } catch (...) {
      workers_.erase(slot);
      throw;
    }
  }

  void run(worker_slot slot) noexcept {
    current_worker_pool = this;
    std::unique_lock guard(lock_);
    for (;;) {
      if (queue_.empty()) {
        if (shut_down_) break;
        ++waiting_;
        const bool woken = wake_.wait_for(guard, thread_pool_idle_timeout,
                                          [this] { return shut_down_ || !queue_.empty(); });
        --waiting_;
        if (!woken) break;  // idle for too long
        continue;
      }
      com_ptr<IWorkItemHandler> work = std::move(queue_.front());
      queue_.pop_front();
      const bool refused = shut_down_;
      guard.unlock();
      if (refused) {
        refuse(work);
      } else {
        set_error_info(nullptr);
        work->Invoke();
        set_error_info(nullptr);
      }
      work = nullptr;
      guard.lock();
    }
    retired_.splice(retired_.end(), workers_, slot);  // joined by the next submit or the shutdown
    exited_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable wake_;    // work queued, or shut down
  std::condition_variable exited_;  // a worker left
  std::deque<com_ptr<IWorkItemHandler>> queue_;
  std::list<std::thread> workers_;
  std::list<std::thread> retired_;
  std::size_t waiting_ = 0;  // workers waiting for an item
  std::size_t shutting_workers_ = 0;  // workers inside shut_down from their item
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
