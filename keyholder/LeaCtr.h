// Plain LEA-128-CTR as a stream: the keystream from a counter, XORed into
// data handed over in pieces of any length, the same bytes as one pass over
// the whole. Counter mode is its own inverse: the same call encrypts and
// decrypts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keyholder/LeaPath.h"
#include "keyholder/LeaSchedule.h"

namespace sorvane::keyholder {

class LeaCtr {
 public:
  // From the 16-byte `counter` (block 0 of the keystream encrypts it), on
  // `path` (std::invalid_argument where it is not available).
  LeaCtr(const LeaRoundKeys& roundKeys, const std::uint8_t* counter, LeaPath path = ChooseLeaPath());
  LeaCtr(const LeaCtr&) = delete;
  LeaCtr& operator=(const LeaCtr&) = delete;
  // Wipes the round keys and the keystream it holds.
  ~LeaCtr();

  // XORs the next `size` bytes of keystream into `in` and writes `out`,
  // which may be `in`; the counter counts on, modulo 2^128.
  void Apply(const std::uint8_t* in, std::uint8_t* out, std::size_t size);

  LeaPath Path() const noexcept { return path_; }

 private:
  LeaSchedule schedule_;
  LeaCounter next_;                       // the block after the last one begun
  std::uint8_t keystream_[LeaBlockSize];  // of the block begun last
  std::size_t used_ = LeaBlockSize;       // bytes of it already used
  LeaPath path_;
};

}  // namespace sorvane::keyholder
