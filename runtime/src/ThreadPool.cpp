#include "ombrel/runtime/ThreadPool.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <new>
#include <thread>

#include "BriefSpin.h"
#include "ombrel/runtime/ErrorInfo.h"

namespace ombrel {
namespace {

class thread_pool;
// The pool whose worker this thread is, if any.
thread_local thread_pool* current_worker_pool = nullptr;
// How deeply this worker is nested in blocking waits.
thread_local unsigned blocking_waits = 0;

// The thread's error information for a refusal at shutdown: code and the
// pool's message.
void record_refusal() noexcept {
  try {
    const hstring message(u"the thread pool has been shut down");
    if (succeeded(originate_error(hr::illegal_method_call, message.get(), nullptr))) return;
  } catch (...) {
  }
  set_error_info(nullptr);
}

// Ends an accepted item that will not run: `code` is illegal_method_call at
// shutdown, out_of_memory (which carries no message) when no worker is left
// to run it.
void refuse(const com_ptr<IWorkItemHandler>& work, hresult code) noexcept {
  if (const auto refusal = work.try_as<IWorkItemRefusal>()) {
    if (code == hr::illegal_method_call) {
      record_refusal();
    } else {
      set_error_info(nullptr);
    }
    refusal->Refuse(code);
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
    bool wake = false;
    {
      std::lock_guard guard(lock_);
      finished.swap(retired_);
      queued = enqueue(work);
      if (succeeded(queued)) {
        news_.fetch_add(1, std::memory_order_relaxed);
        wake = queue_.size() > spinning_ || spinner_kept_off();  // else the worker waiting awake takes it
      }
    }
    if (wake) {
      wake_.notify_one();
    } else if (queued == hr::illegal_method_call) {
      record_refusal();
    }
    join_all(finished);
    return queued;
  }

  // This worker's item enters a blocking wait. If the wait leaves no worker
  // that could run queued work and none can be started, that work can never
  // run: refused here, before the wait begins (its refusal may be what ends
  // the wait). The waiting item's error information is kept across them.
  void block() noexcept {
    com_ptr<IRestrictedErrorInfo> waiter_info;
    bool refused_any = false;
    std::unique_lock guard(lock_);
    ++blocked_;
    brief_spin::awake_threads.fetch_sub(1, std::memory_order_relaxed);
    while (!shut_down_ && !queue_.empty() && every_worker_blocked() && !try_start_worker()) {
      com_ptr<IWorkItemHandler> work = std::move(queue_.front());
      queue_.pop_front();
      guard.unlock();
      if (!refused_any) take_error_info(waiter_info.put());
      refused_any = true;
      refuse(work, hr::out_of_memory);
      work = nullptr;
      guard.lock();
    }
    guard.unlock();
    if (refused_any) set_error_info(waiter_info.get());
  }

  void unblock() noexcept {
    brief_spin::awake_threads.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard guard(lock_);
    --blocked_;
  }

  void shut_down() noexcept {
    std::unique_lock guard(lock_);
    shut_down_ = true;
    news_.fetch_add(1, std::memory_order_relaxed);
    wake_.notify_all();
    // Workers refuse what is queued too; this thread helps, so that the queue
    // empties even when every worker is blocked on an item in it.
    while (!queue_.empty()) {
      com_ptr<IWorkItemHandler> work = std::move(queue_.front());
      queue_.pop_front();
      guard.unlock();
      refuse(work, hr::illegal_method_call);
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
    pool->starting_ = 0;
    pool->waiting_ = 0;
    pool->spinning_ = 0;
    const bool on_worker = current_worker_pool == pool;
    pool->blocked_ = on_worker && blocking_waits > 0 ? 1 : 0;
    pool->shutting_workers_ = 0;
    brief_spin::awake_threads.store(on_worker && blocking_waits == 0 ? 1 : 0, std::memory_order_relaxed);
  }

  // Under the lock. Whether the worker waiting awake has not polled for a
  // while: kept off its processor, it would take an item only once it is back.
  bool spinner_kept_off() const noexcept {
    if (spinning_ == 0) return false;
    const brief_spin::clock::rep polled = spinner_polled_.load(std::memory_order_relaxed);
    return brief_spin::clock::duration(brief_spin::ticks(brief_spin::clock::now()) - polled) > brief_spin::kept_off_gap;
  }

  // Under the lock. A worker that waits for work, or runs an item outside a
  // blocking wait, takes queued items in turn, so queued work runs unless
  // every worker is blocked.
  bool every_worker_blocked() const noexcept { return workers_.size() <= blocked_; }

  // Under the lock. Adds a worker when no free one (asleep or awake waiting
  // for work, or just started) is left for the item, and refuses the item
  // when none can be added and none could become free.
  hresult enqueue(IWorkItemHandler* work) noexcept {
    if (shut_down_) return hr::illegal_method_call;
    if (queue_.size() >= waiting_ + spinning_ + starting_ && !try_start_worker() && every_worker_blocked()) {
      return hr::out_of_memory;
    }
    try {
      queue_.emplace_back(work);
    } catch (...) {
      return hr::out_of_memory;  // a worker just started finds nothing and leaves
    }
    return hr::ok;
  }

  // Under the lock. Fails at the cap or when the system starts no thread.
  bool try_start_worker() noexcept {
    if (workers_.size() >= max_thread_pool_workers) return false;
    try {
      start_worker();
      return true;
    } catch (...) {
      return false;
    }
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
    ++starting_;
  }

  void run(worker_slot slot) noexcept {
    current_worker_pool = this;
    brief_spin::awake_threads.fetch_add(1, std::memory_order_relaxed);
    brief_spin::recent_spins recent;  // this worker's spins for work
    std::unique_lock guard(lock_);
    --starting_;
    for (;;) {
      if (queue_.empty()) {
        if (shut_down_) break;
        if (!wait_for_work(guard, recent)) break;  // idle for too long
        continue;
      }
      com_ptr<IWorkItemHandler> work = std::move(queue_.front());
      queue_.pop_front();
      const bool refused = shut_down_;
      guard.unlock();
      if (refused) {
        refuse(work, hr::illegal_method_call);
      } else {
        set_error_info(nullptr);
        work->Invoke();
        set_error_info(nullptr);
      }
      work = nullptr;
      guard.lock();
    }
    retired_.splice(retired_.end(), workers_, slot);  // joined by the next submit or the shutdown
    brief_spin::awake_threads.fetch_sub(1, std::memory_order_relaxed);
    exited_.notify_all();
  }

  // Under the lock, with nothing queued: returns once work is queued or the
  // pool shuts down, false after thread_pool_idle_timeout without either.
  // One worker at a time first waits awake for a moment, where that pays: it
  // takes the next item without a wake-up; the others sleep.
  bool wait_for_work(std::unique_lock<std::mutex>& guard, brief_spin::recent_spins& recent) noexcept {
    const auto found = [this] { return shut_down_ || !queue_.empty(); };
    const auto start = brief_spin::clock::now();
    if (spinning_ == 0 && brief_spin::processor_to_spare(true, start) && recent.worth_spinning()) {
      ++spinning_;
      spinner_polled_.store(brief_spin::ticks(start), std::memory_order_relaxed);
      const unsigned seen = news_.load(std::memory_order_relaxed);
      guard.unlock();
      const bool news = brief_spin::spin_until([&] { return news_.load(std::memory_order_relaxed) != seen; },
                                               start + brief_spin::spin_limit, &spinner_polled_);
      guard.lock();
      --spinning_;
      recent.spun(news && !queue_.empty());  // paid only with an item for this worker
      if (found()) return true;
    }
    ++waiting_;
    brief_spin::awake_threads.fetch_sub(1, std::memory_order_relaxed);
    const bool woken = wake_.wait_for(guard, thread_pool_idle_timeout, found);
    brief_spin::awake_threads.fetch_add(1, std::memory_order_relaxed);
    --waiting_;
    return woken;
  }

  std::mutex lock_;
  std::condition_variable wake_;    // work queued, or shut down
  std::condition_variable exited_;  // a worker left
  std::deque<com_ptr<IWorkItemHandler>> queue_;
  std::list<std::thread> workers_;
  std::list<std::thread> retired_;
  std::atomic<unsigned> news_{0};  // items queued and shutdowns so far, for workers waiting awake
  std::size_t starting_ = 0;  // workers started that have yet to look for an item
  std::size_t waiting_ = 0;  // workers asleep until an item comes
  std::size_t spinning_ = 0;  // workers waiting awake for an item (at most one)
  std::atomic<brief_spin::clock::rep> spinner_polled_{0};  // when that worker last looked
  std::size_t blocked_ = 0;  // workers whose item is in a blocking wait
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

void begin_thread_pool_blocking_wait() noexcept {
  if (current_worker_pool && blocking_waits++ == 0) current_worker_pool->block();
}

void end_thread_pool_blocking_wait() noexcept {
  if (current_worker_pool && blocking_waits > 0 && --blocking_waits == 0) current_worker_pool->unblock();
}

}  // namespace ombrel
