// Steps through the counter blocks of one message: block 0 uses the encoded
// initial counter, every later block the previous one plus one, through
// IncrementCounter. Its members are out of line so that every code path,
// whatever instruction set its file is built for, shares this one copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/RearrangedTable.h"
#include "cipher/TableLayout.h"

namespace sorvane {

class CounterSequence {
 public:
  // `workingCopy`'s InitialCounter region holds the encoded counter.
  explicit CounterSequence(const std::uint8_t* workingCopy);
  CounterSequence(const CounterSequence&) = delete;
  CounterSequence& operator=(const CounterSequence&) = delete;
  ~CounterSequence();  // wipes the counter

  // Writes the next counter block (16 bytes) to `block`, through IncrementCounter.
  void Next(std::uint8_t* block);

  // Writes the next `count` counter blocks one after another to `blocks`: the
  // same blocks as `count` calls of Next, each stored whole. `lastByteStep`
  // (256 entries) gives, for each encoded byte 15, that byte after an
  // increment, or kCounterCarries when the increment carries further; it is
  // made by LastByteSteps.
  void NextBlocks(std::uint8_t* blocks, std::size_t count, const std::uint16_t* lastByteStep);

  // Continues after `block` (16 bytes), as though Next had just written it:
  // for a path that makes a run of blocks itself and knows the last one.
  void Resume(const std::uint8_t* block);

 private:
  const std::uint8_t* workingCopy_;
  std::uint8_t counter_[BlockSize];
  bool first_ = true;
};

// Fills `steps` (256 entries) for NextBlocks from the working copy's counter maps.
void LastByteSteps(const std::uint8_t* workingCopy, std::uint16_t* steps);

}  // namespace sorvane
