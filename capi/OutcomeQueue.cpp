#include "capi/OutcomeQueue.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "ombrel/runtime/HResultError.h"
#include "ombrel/runtime/Utf.h"

using sorvane::capi::Outcome;

namespace sorvane::capi {

// The live queues. Its lock is held only to link and unlink a queue, and
// around fork(), so that the child finds the list whole and renews each
// queue with the one thread it has.
struct QueueRegistry {
  static QueueRegistry& Get() noexcept {
    static QueueRegistry registry;
    return registry;
  }

  void Link(sorvane_queue* queue) noexcept {
    const std::lock_guard hold(lock);
    queue->next_ = first;
    if (first) first->previous_ = queue;
    first = queue;
  }
  void Unlink(sorvane_queue* queue) noexcept {
    const std::lock_guard hold(lock);
    if (queue->previous_) queue->previous_->next_ = queue->next_;
    if (queue->next_) queue->next_->previous_ = queue->previous_;
    if (first == queue) first = queue->next_;
  }

  std::mutex lock;
  sorvane_queue* first = nullptr;

 private:
  QueueRegistry() noexcept {
    pthread_atfork([] { Get().lock.lock(); }, [] { Get().lock.unlock(); },
                   [] {
                     QueueRegistry& registry = Get();
                     for (sorvane_queue* queue = registry.first; queue; queue = queue->next_) queue->RenewAfterFork();
                     registry.lock.unlock();
                   });
  }
};

namespace {

int NewDescriptor() noexcept { return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

// Registered when the library is loaded (it stays loaded), before any queue.
[[maybe_unused]] QueueRegistry& registered = QueueRegistry::Get();

}  // namespace
}  // namespace sorvane::capi

using sorvane::capi::QueueRegistry;

sorvane_queue* sorvane_queue::Create() {
  const int descriptor = sorvane::capi::NewDescriptor();
  if (descriptor < 0) {
    const std::string reason = std::string("no descriptor for the queue: ") + std::strerror(errno);
    throw ombrel::hresult_error(ombrel::hr::fail, ombrel::to_hstring(reason));
  }
  auto* queue = new (std::nothrow) sorvane_queue(descriptor);
  if (!queue) {
    close(descriptor);
    throw std::bad_alloc();
  }
  QueueRegistry::Get().Link(queue);
  return queue;
}

sorvane_queue::~sorvane_queue() {
  QueueRegistry::Get().Unlink(this);
  DropAll();
  close(descriptor_);
}

void sorvane_queue::Release() noexcept {
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

namespace {

// The largest room kept for the next outcome: the text of 3 MiB of data.
constexpr std::size_t kept_room = std::size_t{4} << 20;

}  // namespace

std::unique_ptr<Outcome> sorvane_queue::NewOutcome(std::uint64_t token, std::size_t text_size) {
  std::unique_ptr<Outcome> outcome(spare_.exchange(nullptr, std::memory_order_acquire));
  if (!outcome) outcome = std::make_unique<Outcome>();
  outcome->token = token;
  outcome->text.reserve(text_size);
  return outcome;
}

void sorvane_queue::Add(std::unique_ptr<Outcome> outcome) noexcept {
  Outcome* added = outcome.release();
  added->next = arrived_.load(std::memory_order_relaxed);
  while (!arrived_.compare_exchange_weak(added->next, added, std::memory_order_release, std::memory_order_relaxed)) {
  }
  Signal();
}

const Outcome* sorvane_queue::Peek() noexcept {
  if (!oldest_) TakeArrived();
  if (!oldest_) {
    // None waits: reset the descriptor, then look again, since an outcome
    // may have come meanwhile and its signal been the one reset.
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(descriptor_, &count, sizeof count);
    TakeArrived();
    if (oldest_) Signal();
  }
  return oldest_;
}

void sorvane_queue::Pop() noexcept {
  if (!oldest_) return;
  Outcome* taken = std::exchange(oldest_, oldest_->next);
  if (taken->text.capacity() <= kept_room) {
    taken->next = nullptr;
    taken->text.clear();
    taken = spare_.exchange(taken, std::memory_order_acq_rel);
  }
  delete taken;
}

bool sorvane_queue::WaitBriefly() noexcept {
  return waits_.until(
      [](const void* context) noexcept {
        const auto* queue = static_cast<const sorvane_queue*>(context);
        return queue->oldest_ || queue->arrived_.load(std::memory_order_relaxed);
      },
      this);
}

// Called when the consumer holds none: the arrived ones, oldest first.
void sorvane_queue::TakeArrived() noexcept {
  Outcome* newest = arrived_.exchange(nullptr, std::memory_order_acquire);
  while (newest) {
    Outcome* older = newest->next;
    newest->next = oldest_;
    oldest_ = newest;
    newest = older;
  }
}

void sorvane_queue::Signal() const noexcept {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(descriptor_, &one, sizeof one);
}

// In a child of fork(), its one thread: the parent's outcomes are the
// parent's, and the descriptor, which the fork left shared with the parent,
// is replaced by one of the child's own under the same number.
void sorvane_queue::RenewAfterFork() noexcept {
  DropAll();
  const int fresh = sorvane::capi::NewDescriptor();
  if (fresh < 0) return;
  dup3(fresh, descriptor_, O_CLOEXEC);
  close(fresh);
}

void sorvane_queue::DropAll() noexcept {
  while (oldest_) Pop();
  TakeArrived();
  while (oldest_) Pop();
  delete spare_.exchange(nullptr, std::memory_order_acquire);
}
