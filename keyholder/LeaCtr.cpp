/*
 * Makes a byte stream out of paths that take whole blocks only. Apply spends keystream left from
 * the last partial block, sends whole blocks straight to the path, then makes one more block for
 * the tail. The counter and the used count carry the position between calls, so pieces must come
 * in stream order.
 */
#include "keyholder/LeaCtr.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "cipher/SecureWipe.h"

namespace sorvane::keyholder {

LeaCtr::LeaCtr(const LeaRoundKeys& roundKeys, const std::uint8_t* counter, LeaPath path)
    : schedule_(MakeLeaSchedule(roundKeys)), next_(LoadLeaCounter(counter)), keystream_{}, path_(path) {
  if (!LeaPathAvailable(path)) {
    // The destructor does not run when a constructor throws.
    SecureWipeObject(schedule_);
    throw std::invalid_argument(std::string("the ") + LeaPathName(path) + " path is not available on this processor");
  }
}

LeaCtr::~LeaCtr() {
  SecureWipeObject(schedule_);
  SecureWipeObject(keystream_);
}

void LeaCtr::Apply(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
  // After a first call of 20 bytes, used_ is 4 and the next call starts with the 12 left.
  for (; used_ < LeaBlockSize && size != 0; --size) *out++ = static_cast<std::uint8_t>(*in++ ^ keystream_[used_++]);
  if (size == 0) return;
  const std::size_t blocks = size / LeaBlockSize;
  if (blocks != 0) {
    LeaCtrBlocksOn(path_, schedule_, next_, in, out, blocks);
    next_.Advance(blocks);
  }
  const std::size_t tail = size % LeaBlockSize;
  if (tail != 0) {
    // XORed into zeros, the keystream comes out bare.
    std::memset(keystream_, 0, sizeof keystream_);
    LeaCtrBlocksOn(path_, schedule_, next_, keystream_, keystream_, 1);
    next_.Advance(1);
    used_ = 0;
    const std::size_t at = blocks * LeaBlockSize;
    for (std::size_t k = 0; k < tail; ++k) out[at + k] = static_cast<std::uint8_t>(in[at + k] ^ keystream_[used_++]);
  }
  // Counter blocks and keystream that the path's frames held go with them.
  SecureWipeStack();
}

}  // namespace sorvane::keyholder
