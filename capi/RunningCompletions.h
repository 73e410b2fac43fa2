// Counts the completion functions running right now on any thread, so that a
// host can wait until none of its threads is left inside one.
#pragma once

#include <cstddef>

namespace sorvane::capi {

std::size_t RunningCompletions() noexcept;

// Counts one completion function as running for the guard's lifetime.
class RunningCompletion {
 public:
  RunningCompletion() noexcept;
  ~RunningCompletion();
  RunningCompletion(const RunningCompletion&) = delete;
  RunningCompletion& operator=(const RunningCompletion&) = delete;
};

}  // namespace sorvane::capi
