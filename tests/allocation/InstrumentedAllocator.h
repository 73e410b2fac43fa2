// The test binary's operator new and delete, which the loaded component and
// the runtime use too. While armed they count every allocation on every
// thread (or on one thread) and fail the n-th one (std::bad_alloc, or null
// for the nothrow forms); while watching, every block freed through operator delete is
// searched for given byte runs before it goes back to the system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace allocation_test {

// Counts from zero and fails allocation number `failAt` (1-based; 0 fails none).
void ArmAllocationFailure(long failAt);
// Stops counting; returns how many allocations were counted.
long DisarmAllocationFailure();

// The same for the calling thread's allocations alone. The failing one
// first calls `beforeFailing` (when not null; its own allocations are not
// counted), as a failure that takes its time lets other threads go on.
void ArmAllocationFailureOnThisThread(long failAt, void (*beforeFailing)());
long DisarmAllocationFailureOnThisThread();

// Twelve bytes: any 24-byte run of a region holds one whole run of its
// twelve-byte chunks, so searching for the chunks finds every such run.
using KeyRun = std::array<std::uint8_t, 12>;

// The runs to search for; set once, before any watching starts.
void SetWatchedRuns(std::vector<KeyRun> runs);
// From now on every freed block is searched for each watched run.
void WatchFreedBlocks();
struct Findings {
  long blocks = 0;             // freed blocks that held a run
  std::size_t firstSize = 0;   // the size of the first of them
};
// Stops searching; returns what was found since WatchFreedBlocks.
Findings StopWatching();

}  // namespace allocation_test
