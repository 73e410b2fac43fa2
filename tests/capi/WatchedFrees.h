// This program's operator delete, through which every library loaded into it
// frees: it watches the frees that the code of one loaded C interface makes
// on a pool thread after that thread's completion function has returned, and
// notes those made while no completion was counted.
#pragma once

#include <cstddef>

namespace capi_loaded_test {

// Watches the frees of the C interface loaded as `library` from now on; false
// when its code or its count cannot be found.
bool WatchFreesOf(void* library);

std::size_t WatchedFrees() noexcept;
// Those of them made while sorvane_completions_running() was 0.
std::size_t UncountedFrees() noexcept;

}  // namespace capi_loaded_test
