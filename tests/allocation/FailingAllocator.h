// The test binary's operator new, which the component and the runtime use
// too: while armed it counts every allocation on every thread and fails the
// n-th one (std::bad_alloc, or null for the nothrow forms).
#pragma once

#include <cstddef>

namespace allocation_test {

// Counts from zero and fails allocation number `failAt` (1-based; 0 fails none).
void ArmAllocationFailure(long failAt);
// Stops counting; returns how many allocations were counted.
long DisarmAllocationFailure();

}  // namespace allocation_test
