// The paths of plain LEA-128-CTR over whole blocks. Each XORs the keystream
// of `blocks` blocks, counted from `counter`, into `in` and writes `out`
// (which may be `in`), and gives the same bytes as every other.
//
// The vector files are built twice: natively for their instruction set (call
// them only where LeaPathAvailable says so), and for the tests against
// SIMDe's portable versions of the same instructions (namespaces *_simde),
// so that their code runs on every processor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keyholder/LeaSchedule.h"

namespace sorvane::keyholder {

// Baseline code, four blocks at a time.
void LeaCtrPortable(const LeaSchedule& schedule, LeaCounter counter, const std::uint8_t* in, std::uint8_t* out,
                    std::size_t blocks) noexcept;

// Eight blocks a register (one 32-bit lane each), four registers interleaved.
namespace avx2 {
void LeaCtrBlocks(const LeaSchedule& schedule, LeaCounter counter, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t blocks) noexcept;
}
namespace avx2_simde {
void LeaCtrBlocks(const LeaSchedule& schedule, LeaCounter counter, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t blocks) noexcept;
}

// Sixteen blocks a register, four registers interleaved.
namespace avx512 {
void LeaCtrBlocks(const LeaSchedule& schedule, LeaCounter counter, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t blocks) noexcept;
}
namespace avx512_simde {
void LeaCtrBlocks(const LeaSchedule& schedule, LeaCounter counter, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t blocks) noexcept;
}

}  // namespace sorvane::keyholder
