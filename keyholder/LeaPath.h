// The paths of plain LEA-128-CTR and the choice among them, made at run time
// from what the processor offers and forced narrower by the same switch as
// the cipher's (SORVANE_CIPHER_PATH, see cipher/CipherPath.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "keyholder/LeaSchedule.h"

namespace sorvane::keyholder {

enum class LeaPath {
  Portable,  // baseline code, four blocks at a time
  Avx2,      // eight blocks a register
  Avx512,    // sixteen blocks a register
};

// "portable", "avx2" or "avx512".
const char* LeaPathName(LeaPath path) noexcept;

// Whether this build has the path and the processor (with the operating
// system's support of its registers) can run it; the portable path always.
bool LeaPathAvailable(LeaPath path) noexcept;

// The widest available path, unless SORVANE_CIPHER_PATH forces the portable
// one ("portable") or keeps off AVX-512 ("avx2").
LeaPath ChooseLeaPath() noexcept;

// XORs the keystream of `blocks` whole blocks from `counter` into `in` and
// writes `out` (which may be `in`) on `path`. Throws std::invalid_argument
// for a path that is not available.
void LeaCtrBlocksOn(LeaPath path, const LeaSchedule& schedule, LeaCounter counter, const std::uint8_t* in,
                    std::uint8_t* out, std::size_t blocks);

}  // namespace sorvane::keyholder
