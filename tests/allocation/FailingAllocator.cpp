/*
 * Replaces the global operator new and delete so that one chosen allocation can be made to fail.
 * The forms of new end in Allocate, which asks ShouldFail for a verdict before it touches the
 * heap; the throwing forms go through AllocateOrThrow, which turns its null into std::bad_alloc. A
 * test arms the failure, runs the calls it examines, then disarms and reads the count. The state
 * is shared by all threads and held in atomics, so work done on other threads is counted too.
 */
#include "FailingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_test {
namespace {

std::atomic<bool> armed{false};
std::atomic<long> counted{0};
std::atomic<long> failing{0};

// fetch_add returns the count before the increment, hence the + 1: with failing at 3, the third
// call reads 2 and matches. Each armed call gets a number of its own even when threads race, so
// one allocation fails and later ones succeed.
bool ShouldFail() noexcept {
  if (!armed.load(std::memory_order_acquire)) return false;
  return counted.fetch_add(1, std::memory_order_relaxed) + 1 == failing.load(std::memory_order_relaxed);
}

void* Allocate(std::size_t size, std::size_t alignment) noexcept {
  if (ShouldFail()) return nullptr;
  // malloc(0) may return null, which AllocateOrThrow would take for a failure.
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // aligned_alloc is given a multiple of the alignment: 40 bytes at alignment 32 become 64.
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
  // Stored last, with release, so that a thread that sees armed also sees the reset count and the
  // new target.
  armed.store(true, std::memory_order_release);
}

long DisarmAllocationFailure() {
  armed.store(false, std::memory_order_release);
  return counted.load(std::memory_order_relaxed);
}

}  // namespace allocation_test

using allocation_test::Allocate;
using allocation_test::AllocateOrThrow;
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
// malloc and aligned_alloc blocks both go back through free, so the delete forms need neither size
// nor alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
