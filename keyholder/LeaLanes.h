// What every path of plain LEA-128-CTR shares, with internal linkage: each
// path's file is built for its own instruction set, and an inline function
// with external linkage compiled there could be the copy that baseline code
// links to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keyholder/LeaSchedule.h"

namespace sorvane::keyholder {
namespace {

constexpr std::uint32_t ByteSwap32(std::uint32_t v) noexcept {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The four words of counter block `counter + offset`, as LEA loads them
// (little-endian words of the big-endian block).
inline void CounterWords(LeaCounter counter, std::uint64_t offset, std::uint32_t* x0, std::uint32_t* x1,
                         std::uint32_t* x2, std::uint32_t* x3) noexcept {
  counter.Advance(offset);
  *x0 = ByteSwap32(static_cast<std::uint32_t>(counter.high >> 32));
  *x1 = ByteSwap32(static_cast<std::uint32_t>(counter.high));
  *x2 = ByteSwap32(static_cast<std::uint32_t>(counter.low >> 32));
  *x3 = ByteSwap32(static_cast<std::uint32_t>(counter.low));
}

// Whether blocks `counter` to `counter + blocks - 1` differ in their last
// four bytes only: no carry leaves the low 32 bits of the count.
inline bool LowWordOnly(LeaCounter counter, std::uint64_t blocks) noexcept {
  return static_cast<std::uint32_t>(counter.low) <= 0xFFFFFFFFu - (blocks - 1);
}

}  // namespace
}  // namespace sorvane::keyholder
