// Waiting awake for a moment, by the rule of the pool's own hand-offs, for
// what another thread is about to do: for a thread that would otherwise
// sleep until it is woken (an event loop about to poll its descriptors, say),
// since a thread that sleeps takes 15-20 us to wake on another processor.
// It waits awake only where its affinity holds more than one processor and
// more of them than the threads known to be awake (never on one processor),
// only while most of its recent such waits ended in the moment, on a
// processor kept to itself, and for at most 50 us. The Linux runtime's.
#pragma once

#include "ombrel/runtime/Export.h"

namespace ombrel {
namespace brief_spin {

// Whether a thread's next wait of one kind is worth a spin: while at least
// half of its recent spins (weighted toward the latest) paid, and otherwise
// one wait in 64, so that a thread whose spins failed only while the other
// side slept, or while the processors were busy, finds out when they would
// pay again.
class recent_spins {
 public:
  bool worth_spinning() noexcept { return caught_ >= whole / 2 || ++skipped_ % 64 == 0; }
  void spun(bool caught) noexcept { caught_ = caught_ - caught_ / 8 + (caught ? whole / 8 : 0); }

 private:
  static constexpr unsigned whole = 1024;  // the share of spins that caught their wait, in 1024ths
  unsigned caught_ = whole;
  unsigned skipped_ = 0;
};

}  // namespace brief_spin

// One waiter's waits of one kind, on one thread at a time.
class OMBREL_RUNTIME_API brief_wait {
 public:
  using condition = bool (*)(const void* context) noexcept;

  // True once `done(context)`, which the calling thread polls; false at once
  // where waiting awake would not pay, or once the moment has passed.
  bool until(condition done, const void* context) noexcept;

 private:
  brief_spin::recent_spins recent_;
};

}  // namespace ombrel
