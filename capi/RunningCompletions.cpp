#include "capi/RunningCompletions.h"

#include <atomic>

namespace sorvane::capi {
namespace {

// Sequentially consistent: a host that has seen a completion begin (its own
// state changed by it) and then reads 0 knows that the library's work for it
// is done.
std::atomic<std::size_t> running{0};

}  // namespace

std::size_t RunningCompletions() noexcept { return running.load(); }

void CompletionBegins() noexcept { running.fetch_add(1); }

void CompletionEnded() noexcept { running.fetch_sub(1); }

}  // namespace sorvane::capi
