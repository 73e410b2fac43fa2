#include "capi/RunningCompletions.h"

#include <pthread.h>

#include <atomic>

namespace sorvane::capi {
namespace {

// Sequentially consistent: a host that has seen a completion begin (its own
// state changed by it) and then reads 0 knows that the library's work for it
// is done.
std::atomic<std::size_t> running{0};
// The completions running on this thread, each begun and ended on it.
constinit thread_local std::size_t runningHere = 0;
// Changed only in a child, before it has any thread but the forking one.
std::atomic<unsigned> generation{0};

// fork() copies only the calling thread: the child's completions are the
// ones that thread is inside.
void AfterForkInChild() noexcept {
  running.store(runningHere);
  generation.fetch_add(1);
}

// Registered once, when the library is loaded; it stays loaded (-z nodelete),
// so the handler outlives every fork.
[[maybe_unused]] const int registered = pthread_atfork(nullptr, nullptr, &AfterForkInChild);

}  // namespace

std::size_t RunningCompletions() noexcept { return running.load(); }

void CompletionBegins() noexcept {
  ++runningHere;
  running.fetch_add(1);
}

void CompletionEnded() noexcept {
  running.fetch_sub(1);
  --runningHere;
}

unsigned ForkGeneration() noexcept { return generation.load(std::memory_order_relaxed); }

}  // namespace sorvane::capi
