// ombrel::task<T>: a coroutine type to co_await the component's operations in.
//
//   ombrel::task<std::string> Encrypt(Ombrel::Sorvane sorvane, std::vector<std::uint8_t> data) {
//     const ombrel::hstring text = co_await sorvane.EncryptAsync(data);
//     co_return ombrel::to_string(text.view());  // runs on a pool thread
//   }
//   std::string text = Encrypt(sorvane, data).get();  // or co_await it in another task
//
// A task starts at once, on the thread that calls it, and runs there up to the
// first co_await of an operation that has not ended yet. From then on it runs
// on the thread that ended that operation: one of the component's pool
// threads (on the calling thread only when the operation had already ended).
// A coroutine that co_awaits a task goes on, in the same way, on the thread
// that ran the task's last step. So code after a co_await must not need the
// calling thread (a user interface's, say), and a task takes its arguments by
// value: it outlives the call that made it.
//
// Its result, or the exception it ended with, is taken once: by get(), which
// blocks the calling thread, or by co_await. A task dropped before its end
// still runs to its end, and its result is dropped with it.
#pragma once

#include <condition_variable>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "ombrel/runtime/ThreadPool.h"

namespace ombrel {

template <class T = void>
class task;

namespace task_detail {

// What the coroutine and its task share: it outlives whichever ends first.
template <class T>
struct shared_state {
  using value_type = std::conditional_t<std::is_void_v<T>, bool, T>;

  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  bool taken = false;
  std::coroutine_handle<> continuation;  // a coroutine that co_awaits the task
  std::optional<value_type> value;
  std::exception_ptr error;

  T take() {
    if (taken) throw std::logic_error("the task's result was taken already");
    taken = true;
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
  }
};

template <class T>
struct promise_base {
  std::shared_ptr<shared_state<T>> state = std::make_shared<shared_state<T>>();
  void unhandled_exception() noexcept { state->error = std::current_exception(); }
};

template <class T>
struct promise : promise_base<T> {
  template <class Value>
  void return_value(Value&& value) {
    this->state->value.emplace(std::forward<Value>(value));
  }
};

template <>
struct promise<void> : promise_base<void> {
  void return_void() noexcept {}
};

}  // namespace task_detail

template <class T>
class task {
  using state_type = task_detail::shared_state<T>;

 public:
  struct promise_type : task_detail::promise<T> {
    task get_return_object() { return task(this->state); }
    std::suspend_never initial_suspend() noexcept { return {}; }

    // The frame goes first; then whoever waits for the result is told, and a
    // coroutine that co_awaits the task goes on here, on this thread.
    struct final_awaiter {
      bool await_ready() const noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> frame) const noexcept {
        const std::shared_ptr<state_type> state = std::move(frame.promise().state);
        frame.destroy();
        std::coroutine_handle<> next;
        {
          std::lock_guard guard(state->lock);
          state->done = true;
          next = std::exchange(state->continuation, {});
        }
        state->ended.notify_all();
        return next ? next : std::noop_coroutine();
      }
      void await_resume() const noexcept {}
    };
    final_awaiter final_suspend() noexcept { return {}; }
  };

  task(task&&) noexcept = default;
  task& operator=(task&&) noexcept = default;

  // Blocks the calling thread until the task has ended; its result, or the
  // exception it ended with. On a pool thread the pool is told of the wait,
  // as by async_result::get().
  T get() {
    const thread_pool_blocking_wait blocked;
    std::unique_lock guard(state_->lock);
    state_->ended.wait(guard, [&] { return state_->done; });
    return state_->take();
  }

  struct awaiter {
    std::shared_ptr<state_type> state;

    bool await_ready() const {
      std::lock_guard guard(state->lock);
      return state->done;
    }
    bool await_suspend(std::coroutine_handle<> waiting) const {
      std::lock_guard guard(state->lock);
      if (state->done) return false;
      state->continuation = waiting;
      return true;
    }
    T await_resume() const {
      std::lock_guard guard(state->lock);
      return state->take();
    }
  };
  awaiter operator co_await() const noexcept { return awaiter{state_}; }

 private:
  explicit task(std::shared_ptr<state_type> state) noexcept : state_(std::move(state)) {}

  std::shared_ptr<state_type> state_;
};

}  // namespace ombrel
