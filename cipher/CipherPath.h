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
// last group, so from one group on it pays for rearranging the table
// (3.4 us) and the larger scratch; the portable path takes about 1.8 us for
// each block past its last whole eight. Measured whole calls, allocation,
// copy and wipe included (AMD EPYC family 26 model 2, one core, best of
// seven runs on a busy machine): 128 bytes 7.9 us against 11.9 us on the
// AVX-512 path, 144 bytes 11.4 against 17.2, 160 bytes 13.3 against 14.1,
// 192 bytes 15.1 against 11.2, 256 bytes 11.7 against 11.4, 512 bytes 19.2
// against 11.4.
inline constexpr std::size_t Avx512BreakEvenLength = 160;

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
