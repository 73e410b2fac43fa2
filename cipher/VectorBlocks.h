// The vector path of counter mode: 64 consecutive counter blocks at a time,
// one byte lane per block and one vector per nibble position, over the
// rearranged table. Gives exactly the bytes of the plain path for every table,
// well-formed or not. Built for AVX2; call it only when the processor has it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cipher/RearrangedTable.h"

namespace sorvane {

class CounterSequence;

// Messages at least this long have the chain steps with few distinct rows
// kept as those rows only (the rotate tables' steps, in a well-formed table).
// Finding them adds about 9 us to rearranging the table and saves about
// 0.9 us per group of 64 blocks (bench/ratios.py, BM_RearrangeTable/1).
inline constexpr std::size_t CompactStepsMinLength = 16 * VectorGroupSize;

// Makes the rearranged table of `workingCopy` in `scratch` (VectorScratchSize
// bytes), with the steps that allow it kept compact when `compactSteps`.
// Reads only the working copy's first WorkingCopySize bytes.
void RearrangeTable(const std::uint8_t* workingCopy, std::uint8_t* scratch, bool compactSteps);

// Encrypts the whole groups of 64 blocks at the start of `data` with the
// rearranged table in `scratch`, taking the counters from `counters`, and
// returns the number of bytes done (a multiple of VectorGroupSize).
std::size_t EncryptGroupsVector(std::uint8_t* scratch, CounterSequence& counters, const std::uint8_t* data,
                                std::size_t length, std::uint8_t* out);

}  // namespace sorvane
