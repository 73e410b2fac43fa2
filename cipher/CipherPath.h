// The ways counter mode can compute a message, all giving the same bytes for
// every table and length, and the choice among them for one call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvane {

enum class CipherPath {
  Plain,     // one block at a time through EncryptBlock: the reference
  Portable,  // several blocks interleaved, baseline x86-64 code
  Vector,    // 64 blocks at a time in AVX2 byte lanes over a rearranged table
  Avx512,    // groups of 64 blocks in AVX-512 VBMI byte lanes over a rearranged table
};

// "plain", "portable", "vector" or "avx512".
const char* CipherPathName(CipherPath path) noexcept;

// True when this build has the vector path and the processor offers AVX2.
bool VectorPathAvailable() noexcept;

// True when this build has the AVX-512 path, the processor offers AVX-512
// F, BW and VBMI, and the operating system has enabled the opmask and
// 512-bit register state (XCR0).
bool Avx512PathAvailable() noexcept;

// Whether EncryptBlocksOn can take `path` here: always the plain and portable
// paths, the others as the two functions above say.
bool CipherPathAvailable(CipherPath path) noexcept;

// The environment variable SORVANE_CIPHER_PATH, read once per process at the
// first call that asks: "portable" forces the portable path, "avx2" keeps
// the choice off the AVX-512 path (the AVX2 path where the processor has it,
// else the portable one); anything else, or no variable, lets the widest path
// the processor has serve.
bool PortablePathForced() noexcept;
bool Avx2PathForced() noexcept;

// Messages shorter than this stay on the portable path. The vector path does
// whole groups of 64 blocks only; from the first group on it already pays for
// rearranging the table (measured: 1024 bytes in 40 us against 45 us on the
// portable path, 2048 bytes in 48 against 81, bench/ratios.py).
inline constexpr std::size_t VectorBreakEvenLength = 1024;

// Messages shorter than this do not take the AVX-512 path. It pads a short
// last group, so up to a few groups a call costs it about the same (11 to
// 13 us: the rearrangement, 3 us, and the larger scratch to obtain and
// wipe); the portable path takes about 3.7 us for each 128 bytes and 2 us
// for each block past its last whole eight. Whole calls measured, allocation,
// copy and wipe included, best of seven runs (AMD EPYC family 26 model 2,
// one core, quiet machine), portable against AVX-512 path: 128 bytes 8.2
// against 12.2 us, 144 bytes 10.4 against 12.1, 160 bytes 12.3 against 11.5,
// 176 bytes 14.0 against 11.6, 192 bytes 16.2 against 12.4, 224 bytes 19.5
// against 11.7, 256 bytes (two whole eights) 12.0 against 12.4, 320 bytes
// 19.5 against 11.3, 1024 bytes 34.0 against 12.4; bench/ratios.py has it
// ahead of both narrower paths from 192 bytes on.
inline constexpr std::size_t Avx512BreakEvenLength = 192;

// The path a call with `length` bytes of data takes: the AVX-512 path when
// it is available, not forced off and the message is at least
// Avx512BreakEvenLength long; else the vector path when it is available, not
// forced off and the message is at least VectorBreakEvenLength long;
// otherwise the portable path.
CipherPath ChooseCipherPath(std::size_t length) noexcept;

// Bytes of scratch memory the path needs beside the working copy for one
// call (the rearranged table for the vector and AVX-512 paths, nothing for
// the others).
std::size_t CipherPathScratchSize(CipherPath path) noexcept;

// Encrypts `length` bytes of `data` into `out` on `path`, under `workingCopy`,
// whose InitialCounter region already holds the encoded counter. `scratch`
// holds at least CipherPathScratchSize(path) bytes (it may be null when that
// is 0); the call leaves table material in it, which the caller wipes. The
// vector path does whole groups of 64 blocks and the rest on the portable path.
// Throws std::invalid_argument for the vector or AVX-512 path where it is not
// available.
void EncryptBlocksOn(CipherPath path, const std::uint8_t* workingCopy, std::uint8_t* scratch,
                     const std::uint8_t* data, std::size_t length, std::uint8_t* out);

// The same, with the scratch memory obtained and wiped by the call itself:
// for tests and checks that compare the paths.
void EncryptBlocksOn(CipherPath path, const std::uint8_t* workingCopy, const std::uint8_t* data, std::size_t length,
                     std::uint8_t* out);

}  // namespace sorvane
