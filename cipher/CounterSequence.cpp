#include "cipher/CounterSequence.h"

#include <cstring>

#include "cipher/CounterMode.h"
#include "cipher/SecureWipe.h"

namespace sorvane {

CounterSequence::CounterSequence(const std::uint8_t* workingCopy) : workingCopy_(workingCopy) {
  std::memcpy(counter_, workingCopy + InitialCounterOffset, BlockSize);
}

CounterSequence::~CounterSequence() { SecureWipe(counter_, sizeof counter_); }

void CounterSequence::Next(std::uint8_t* block) {
  if (!first_) IncrementCounter(counter_, workingCopy_ + CounterEncodeMapsOffset, workingCopy_ + CounterDecodeMapsOffset);
  first_ = false;
  std::memcpy(block, counter_, BlockSize);
}

}  // namespace sorvane
