/*
 * Hands out a message's encoded counter blocks in order, keeping the last one handed out as its
 * state. Next, NextBlocks and Resume all leave that state in the same form, so calls to them can
 * be mixed. NextBlocks replaces most full increments by one lookup in the table from
 * LastByteSteps, which must come from the same working copy.
 */
#include "cipher/CounterSequence.h"

#include <bit>
#include <cstring>

#include "cipher/CounterMode.h"
#include "cipher/SecureWipe.h"

namespace sorvane {

CounterSequence::CounterSequence(const std::uint8_t* workingCopy) : workingCopy_(workingCopy) {
  std::memcpy(counter_, workingCopy + InitialCounterOffset, BlockSize);
}

CounterSequence::~CounterSequence() { SecureWipe(counter_, sizeof counter_); }

void CounterSequence::Next(std::uint8_t* block) {
  // Increments before writing, not after, so `counter_` stays equal to the last block written.
  if (!first_) IncrementCounter(counter_, workingCopy_ + CounterEncodeMapsOffset, workingCopy_ + CounterDecodeMapsOffset);
  first_ = false;
  std::memcpy(block, counter_, BlockSize);
}

void CounterSequence::Resume(const std::uint8_t* block) {
  std::memcpy(counter_, block, BlockSize);
  // Makes the next call step past `block`; otherwise it would be handed out again and its
  // keystream used twice.
  first_ = false;
}

namespace {

// Little-endian whatever the host; one 8-byte access where the host is little-endian.
std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);
  } else {
    for (unsigned i = 8; i-- > 0;) v = v << 8 | p[i];
  }
  return v;
}

void Store64(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof v);
  } else {
    for (unsigned i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

}  // namespace

void LastByteSteps(const std::uint8_t* workingCopy, std::uint16_t* steps) {
  for (unsigned e = 0; e < 256; ++e) {
    bool carries = false;
    const std::uint8_t next = IncrementCounterByte(BlockSize - 1, static_cast<std::uint8_t>(e),
                                                   workingCopy + CounterEncodeMapsOffset,
                                                   workingCopy + CounterDecodeMapsOffset, carries);
    // NextBlocks looks for the mark with a bit test, so the mark must lie above the eight bits a
    // next byte fills.
    steps[e] = carries ? kCounterCarries : next;
  }
}

void CounterSequence::NextBlocks(std::uint8_t* blocks, std::size_t count, const std::uint16_t* lastByteStep) {
  std::uint64_t low = Load64(counter_);
  std::uint64_t high = Load64(counter_ + 8);
  for (std::size_t b = 0; b < count; ++b) {
    if (!first_) {
      // The top byte of `high` is byte 15, the one that changes on every increment.
      const std::uint16_t step = lastByteStep[high >> 56];
      if (step & kCounterCarries) {
        // Through copies, so that the halves themselves stay in registers.
        std::uint64_t carriedLow = low;
        std::uint64_t carriedHigh = high;
        IncrementCounterHalves(carriedLow, carriedHigh, workingCopy_ + CounterEncodeMapsOffset,
                               workingCopy_ + CounterDecodeMapsOffset);
        low = carriedLow;
        high = carriedHigh;
      } else {
        high = (high & 0x00FFFFFFFFFFFFFFull) | std::uint64_t{static_cast<std::uint8_t>(step)} << 56;
      }
    }
    first_ = false;
    Store64(blocks + BlockSize * b, low);
    Store64(blocks + BlockSize * b + 8, high);
  }
  // Storing the halves back lets a later call continue from here. With a count of 0 the same bytes
  // return and `first_` is untouched.
  Store64(counter_, low);
  Store64(counter_ + 8, high);
}

}  // namespace sorvane
