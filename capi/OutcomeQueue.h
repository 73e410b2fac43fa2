// The C handle sorvane_queue: the outcomes of operations that have ended,
// held here until the queue's one consumer takes them, and a descriptor (an
// eventfd) that is readable while any waits, so that an event loop wakes for
// them the way it wakes for input. Operations end on the component's
// threads; all they do here is add their outcome and signal the descriptor.
// Adding takes no lock (one compare-exchange), so no lock is held across
// anything a fork can interrupt.
//
// After fork(), a child's queues hold none of the parent's outcomes, and
// each has a descriptor of its own under the same number: what the child
// reads or waits for never takes a wake-up from the parent.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "ombrel/runtime/BriefWait.h"
#include "ombrel/runtime/Hresult.h"

namespace sorvane::capi {

struct QueueRegistry;

struct Outcome {
  Outcome* next = nullptr;
  std::uint64_t token = 0;
  ombrel::hresult code = 0;
  std::string text;  // the Base64 text, "" or the failure's message
};

}  // namespace sorvane::capi

struct sorvane_queue {
 public:
  // A queue with one reference, its creator's; hresult_error (E_FAIL, with
  // the system's reason) when no descriptor can be had.
  static sorvane_queue* Create();
  sorvane_queue(const sorvane_queue&) = delete;
  sorvane_queue& operator=(const sorvane_queue&) = delete;

  void AddRef() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
  // The last release frees the outcomes not taken and closes the descriptor.
  void Release() noexcept;

  int Descriptor() const noexcept { return descriptor_; }

  // From any thread, for an operation about to start: its outcome's place,
  // with room for a text of `text_size` bytes. The room of the last outcome
  // taken is used again, so that a run of calls makes and frees no large
  // block (one freed goes back to the system, whose pages the next call
  // faults in again). Throws std::bad_alloc.
  std::unique_ptr<sorvane::capi::Outcome> NewOutcome(std::uint64_t token, std::size_t text_size);
  // From any thread: `outcome` waits behind the others, and the descriptor is signalled.
  void Add(std::unique_ptr<sorvane::capi::Outcome> outcome) noexcept;

  // The consumer's, one thread at a time: the oldest outcome, which stays the
  // oldest until Pop; null when none waits. The descriptor stays readable
  // while an outcome waits, and is reset only by a Peek that finds none.
  const sorvane::capi::Outcome* Peek() noexcept;
  void Pop() noexcept;
  // The consumer's: waits awake for a moment for an outcome, where that pays
  // (ombrel::brief_wait); true when one waits.
  bool WaitBriefly() noexcept;

 private:
  explicit sorvane_queue(int descriptor) noexcept : descriptor_(descriptor) {}
  ~sorvane_queue();

  friend struct sorvane::capi::QueueRegistry;
  void TakeArrived() noexcept;
  void Signal() const noexcept;
  void RenewAfterFork() noexcept;
  void DropAll() noexcept;

  int descriptor_;
  std::atomic<unsigned> references_{1};
  std::atomic<sorvane::capi::Outcome*> arrived_{nullptr};  // added, newest first
  sorvane::capi::Outcome* oldest_ = nullptr;              // taken by the consumer, oldest first
  std::atomic<sorvane::capi::Outcome*> spare_{nullptr};   // the last one taken, for its room
  ombrel::brief_wait waits_;                              // the consumer's
  // Every live queue, for the child of a fork.
  sorvane_queue* previous_ = nullptr;
  sorvane_queue* next_ = nullptr;
};
