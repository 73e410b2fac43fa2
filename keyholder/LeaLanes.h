// What every path of plain LEA-128-CTR shares, with internal linkage: each
// path's file is built for its own instruction set, and an inline function
// with external linkage compiled there could be the copy that baseline code
// links to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Runs whole blocks through a vector path: `Lanes * Interleaved` at a time
// through `wide(counter, in, out)`, then `Lanes` at a time through `narrow`,
// and the last blocks short of a register through `narrow` on a padded copy,
// wiped after (it held keystream and plaintext).
template <std::size_t Lanes, std::size_t Interleaved, typename Wide, typename Narrow>
inline void ForEachGroup(LeaCounter counter, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks, Wide wide,
                         Narrow narrow) {
  constexpr std::size_t Step = Lanes * Interleaved;
  std::size_t done = 0;
  for (; blocks - done >= Step; done += Step, counter.Advance(Step)) {
    wide(counter, in + done * LeaBlockSize, out + done * LeaBlockSize);
  }
  for (; blocks - done >= Lanes; done += Lanes, counter.Advance(Lanes)) {
    narrow(counter, in + done * LeaBlockSize, out + done * LeaBlockSize);
  }
  if (done == blocks) return;
  alignas(64) std::uint8_t padded[Lanes * LeaBlockSize] = {};
  const std::size_t size = (blocks - done) * LeaBlockSize;
  std::memcpy(padded, in + done * LeaBlockSize, size);
  narrow(counter, padded, padded);
  std::memcpy(out + done * LeaBlockSize, padded, size);
  std::memset(padded, 0, sizeof padded);
  __asm__ __volatile__("" : : "r"(padded) : "memory");
}

// Whether blocks `counter` to `counter + blocks - 1` differ in their last
// four bytes only: no carry leaves the low 32 bits of the count.
inline bool LowWordOnly(LeaCounter counter, std::uint64_t blocks) noexcept {
  return static_cast<std::uint32_t>(counter.low) <= 0xFFFFFFFFu - (blocks - 1);
}

}  // namespace
}  // namespace sorvane::keyholder
