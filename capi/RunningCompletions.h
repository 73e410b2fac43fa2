// Counts the completions running right now on any thread, so that a host can
// wait until none of its threads is left inside one, nor in this library's
// work for one.
#pragma once

#include <cstddef>

namespace sorvane::capi {

std::size_t RunningCompletions() noexcept;

// One completion begins: called before any of its work.
void CompletionBegins() noexcept;
// That completion has ended: called after the last of the library's work for it.
void CompletionEnded() noexcept;

}  // namespace sorvane::capi
