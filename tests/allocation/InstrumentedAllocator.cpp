/*
 * Replaces the global operator new and delete, so that allocations can be made to fail on demand
 * and freed blocks can be searched for byte runs. The new forms go through Allocate, which asks
 * ShouldFail before it reaches malloc; the delete forms go through Release, which inspects a block
 * before std::free takes it. The process-wide switches and counts are atomics, since threads may
 * allocate while a test arms or disarms them; the per-thread ones need no synchronisation.
 * SetWatchedRuns has to come before WatchFreedBlocks.
 */
#include "InstrumentedAllocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace allocation_test {
namespace {

std::atomic<bool> armed{false};
std::atomic<long> counted{0};
std::atomic<long> failing{0};

// One thread's own count (ArmAllocationFailureOnThisThread).
thread_local bool threadArmed = false;
thread_local long threadCounted = 0;
thread_local long threadFailing = 0;
thread_local void (*threadBeforeFailing)() = nullptr;

std::atomic<bool> watching{false};
std::vector<KeyRun> watched;  // set before watching starts, read only while it runs
std::atomic<long> foundBlocks{0};
std::atomic<std::size_t> firstFoundSize{0};

// Searches a block that is about to be freed. Allocates nothing.
void Inspect(void* p) noexcept {
  // The acquire load pairs with the release store in WatchFreedBlocks: a thread that sees true
  // also sees the runs and the cleared results.
  if (!p || !watching.load(std::memory_order_acquire)) return;
  const std::size_t size = malloc_usable_size(p);
  for (const KeyRun& run : watched) {
    if (memmem(p, size, run.data(), run.size())) {
      // fetch_add returns the old count, so just the first finder stores its size. The return
      // after it counts a block once even when it holds several runs.
      if (foundBlocks.fetch_add(1, std::memory_order_relaxed) == 0) firstFoundSize.store(size);
      return;
    }
  }
}

void Release(void* p) noexcept {
  Inspect(p);
  std::free(p);
}

bool ShouldFail() noexcept {
  // Counts from 1, so a failAt of 0 never matches. While the callback runs the thread is disarmed:
  // its allocations are not counted here and cannot call it again.
  if (threadArmed && ++threadCounted == threadFailing) {
    threadArmed = false;
    if (threadBeforeFailing) threadBeforeFailing();
    threadArmed = true;
    return true;
  }
  if (!armed.load(std::memory_order_acquire)) return false;
  // The old count plus one is this allocation's own number, whichever threads compete: with
  // failing at 3, the one that gets 2 back fails.
  return counted.fetch_add(1, std::memory_order_relaxed) + 1 == failing.load(std::memory_order_relaxed);
}

void* Allocate(std::size_t size, std::size_t alignment) noexcept {
  if (ShouldFail()) return nullptr;
  // A null from malloc(0) would look like a failed allocation.
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // aligned_alloc is given a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 =
  // 128.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  void* p = Allocate(size, alignment);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void ArmAllocationFailure(long failAt) {
  counted.store(0, std::memory_order_relaxed);
  failing.store(failAt, std::memory_order_relaxed);
  armed.store(true, std::memory_order_release);
}

long DisarmAllocationFailure() {
  armed.store(false, std::memory_order_release);
  return counted.load(std::memory_order_relaxed);
}

void ArmAllocationFailureOnThisThread(long failAt, void (*beforeFailing)()) {
  threadCounted = 0;
  threadFailing = failAt;
  threadBeforeFailing = beforeFailing;
  threadArmed = true;
}

long DisarmAllocationFailureOnThisThread() {
  threadArmed = false;
  return threadCounted;
}

void SetWatchedRuns(std::vector<KeyRun> runs) {
  // The first non-empty set stays: Inspect reads the vector without a lock, so it must not change
  // while blocks are searched.
  if (watched.empty()) watched = std::move(runs);
}

void WatchFreedBlocks() {
  foundBlocks.store(0);
  firstFoundSize.store(0);
  watching.store(true, std::memory_order_release);
}

Findings StopWatching() {
  watching.store(false, std::memory_order_release);
  return {foundBlocks.load(), firstFoundSize.load()};
}

}  // namespace allocation_test

using allocation_test::Allocate;
using allocation_test::AllocateOrThrow;
using allocation_test::Release;
constexpr std::size_t Plain = alignof(std::max_align_t);

void* operator new(std::size_t size) { return AllocateOrThrow(size, Plain); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, Plain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, Plain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, Plain); }
void* operator new(std::size_t size, std::align_val_t a) { return AllocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateOrThrow(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
