// Counts the completions running right now on any thread, so that a host can
// wait until none of its threads is left inside one, nor in this library's
// work for one. A child process made by fork() starts a new generation: it
// counts only the completions running on its one thread, and calls no
// completion of an operation started in an earlier generation.
#pragma once

#include <cstddef>

namespace sorvane::capi {

std::size_t RunningCompletions() noexcept;

// One completion begins on this thread: called before any of its work. Its
// end comes on the same thread.
void CompletionBegins() noexcept;
// That completion has ended: called after the last of the library's work for it.
void CompletionEnded() noexcept;

// The fork generation of this process: 0 in a process that was not forked,
// one more in each child than in its parent.
unsigned ForkGeneration() noexcept;

}  // namespace sorvane::capi
