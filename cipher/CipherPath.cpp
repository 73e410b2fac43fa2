/*
 * Decides which of four implementations encrypts a counter-mode message and runs it.
 * ChooseCipherPath weighs the message length, the environment override and the cached processor
 * checks; the caller sizes scratch memory for the result with CipherPathScratchSize and passes
 * both to EncryptBlocksOn. The two wide paths rearrange the working copy's table into that scratch
 * before they encrypt, while the others read the working copy directly. EncryptBlocksOn tests
 * availability again, so a wide path named directly by a caller throws instead of running
 * unsupported instructions.
 */
#include "cipher/CipherPath.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#if defined(SORVANE_HAVE_AVX512_PATH)
#include <cpuid.h>
#endif

#include "cipher/Avx512Blocks.h"
#include "cipher/CounterMode.h"
#include "cipher/CounterSequence.h"
#include "cipher/SecureWipe.h"
#include "cipher/VectorBlocks.h"

namespace sorvane {
namespace {

bool ProcessorHasAvx2() noexcept {
#if defined(SORVANE_HAVE_VECTOR_PATH)
  // Checks the operating system's support of the wide registers as well.
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Both stages draw from the one `counters` object, so the portable tail goes on with the counter
// after the last group's. For 1100 bytes the groups cover 1024 and the tail does the other 76;
// below one group `done` stays 0 and the tail does everything.
void EncryptVector(const std::uint8_t* workingCopy, std::uint8_t* scratch, const std::uint8_t* data,
                   std::size_t length, std::uint8_t* out) {
  CounterSequence counters(workingCopy);
  std::size_t done = 0;
#if defined(SORVANE_HAVE_VECTOR_PATH)
  if (length >= VectorGroupSize) {
    RearrangeTable(workingCopy, scratch, length >= CompactStepsMinLength);
    done = EncryptGroupsVector(scratch, counters, data, length, out);
  }
#else
  (void)scratch;
#endif
  EncryptBlocksFrom(workingCopy, counters, data, length, done, out);
}

bool ProcessorHasAvx512() noexcept {
#if defined(SORVANE_HAVE_AVX512_PATH)
  // The instructions (CPUID leaf 7: AVX512F, AVX512BW, AVX512VBMI) and the
  // operating system's support of their registers: OSXSAVE set, and XCR0
  // enabling the SSE, AVX, opmask and both 512-bit state components.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Leaf 7 has to exist before it is queried: for a leaf beyond the maximum, CPUID can return
  // another leaf's data, whose bits would be misread as features.
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, eax, ebx, ecx, edx);
  // This test must precede xgetbv, which raises an invalid-opcode fault when OSXSAVE is clear.
  if ((ecx & (1u << 27)) == 0) return false;
  unsigned xcr0Low = 0, xcr0High = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  constexpr unsigned kStates = 0x02 | 0x04 | 0x20 | 0x40 | 0x80;
  // Every one of the five bits is needed. With only x87, SSE and AVX enabled the low word is 0x07,
  // the masked value 0x06 instead of 0xE6, and the path is refused.
  if ((xcr0Low & kStates) != kStates) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  const bool f = (ebx & (1u << 16)) != 0, bw = (ebx & (1u << 30)) != 0, vbmi = (ecx & (1u << 1)) != 0;
  return f && bw && vbmi;
#else
  return false;
#endif
}

void EncryptAvx512(const std::uint8_t* workingCopy, std::uint8_t* scratch, const std::uint8_t* data,
                   std::size_t length, std::uint8_t* out) {
#if defined(SORVANE_HAVE_AVX512_PATH)
  CounterSequence counters(workingCopy);
  WideScratch& wide = *avx512::AlignedWideScratch(scratch);
  avx512::RearrangeTableWide(workingCopy, wide.table);
  // Takes the full length and has no portable tail behind it, unlike EncryptVector. It reads
  // `wide.table`, so the rearrangement has to come first.
  avx512::EncryptWide(wide, counters, data, length, out);
#else
  (void)workingCopy, (void)scratch, (void)data, (void)length, (void)out;
#endif
}

// The value of SORVANE_CIPHER_PATH, read once.
enum class Forced { None, Portable, Avx2 };

// The static is initialised once, even when threads race to the first call, so later changes to
// the environment have no effect. The comparison is exact: "AVX2" counts as None.
Forced ForcedPath() noexcept {
  static const Forced forced = [] {
    const char* value = std::getenv("SORVANE_CIPHER_PATH");
    if (value == nullptr) return Forced::None;
    if (std::strcmp(value, "portable") == 0) return Forced::Portable;
    if (std::strcmp(value, "avx2") == 0) return Forced::Avx2;
    return Forced::None;
  }();
  return forced;
}

}  // namespace

const char* CipherPathName(CipherPath path) noexcept {
  switch (path) {
    case CipherPath::Plain:
      return "plain";
    case CipherPath::Portable:
      return "portable";
    case CipherPath::Vector:
      return "vector";
    case CipherPath::Avx512:
      return "avx512";
  }
  return "unknown";
}

bool VectorPathAvailable() noexcept {
  static const bool available = ProcessorHasAvx2();
  return available;
}

bool Avx512PathAvailable() noexcept {
  static const bool available = ProcessorHasAvx512();
  return available;
}

bool CipherPathAvailable(CipherPath path) noexcept {
  switch (path) {
    case CipherPath::Plain:
    case CipherPath::Portable:
      return true;
    case CipherPath::Vector:
      return VectorPathAvailable();
    case CipherPath::Avx512:
      return Avx512PathAvailable();
  }
  return false;
}

bool PortablePathForced() noexcept { return ForcedPath() == Forced::Portable; }

bool Avx2PathForced() noexcept { return ForcedPath() == Forced::Avx2; }

// Tries the widest path first. With AVX-512 available and nothing forced, 192 bytes take it; under
// "avx2" the same 192 bytes fall to the portable path, being short of 1024. Plain is never chosen
// here, only by callers that name it.
CipherPath ChooseCipherPath(std::size_t length) noexcept {
  const Forced forced = ForcedPath();
  if (forced == Forced::Portable) return CipherPath::Portable;
  if (length >= Avx512BreakEvenLength && forced != Forced::Avx2 && Avx512PathAvailable()) return CipherPath::Avx512;
  if (length >= VectorBreakEvenLength && VectorPathAvailable()) return CipherPath::Vector;
  return CipherPath::Portable;
}

std::size_t CipherPathScratchSize(CipherPath path) noexcept {
  switch (path) {
    case CipherPath::Vector:
      return VectorScratchSize;
    case CipherPath::Avx512:
      return WideScratchSize;
    default:
      return 0;
  }
}

void EncryptBlocksOn(CipherPath path, const std::uint8_t* workingCopy, std::uint8_t* scratch,
                     const std::uint8_t* data, std::size_t length, std::uint8_t* out) {
  switch (path) {
    case CipherPath::Plain:
      EncryptBlocksPlain(workingCopy, data, length, out);
      break;
    case CipherPath::Portable:
      EncryptBlocks(workingCopy, data, length, out);
      break;
    case CipherPath::Vector:
      // Thrown before any table or data is read, so `scratch` and `out` are unchanged.
      if (!VectorPathAvailable()) throw std::invalid_argument("the vector path is not available on this processor");
      EncryptVector(workingCopy, scratch, data, length, out);
      break;
    case CipherPath::Avx512:
      if (!Avx512PathAvailable()) throw std::invalid_argument("the AVX-512 path is not available on this processor");
      EncryptAvx512(workingCopy, scratch, data, length, out);
      break;
    default:
      throw std::invalid_argument("unknown cipher path");
  }
  // Counter blocks, keystream blocks and cipher states that the path's frames
  // held go with them.
  SecureWipeStack();
}

void EncryptBlocksOn(CipherPath path, const std::uint8_t* workingCopy, const std::uint8_t* data, std::size_t length,
                     std::uint8_t* out) {
  const std::size_t size = CipherPathScratchSize(path);
  const std::unique_ptr<std::uint8_t[]> scratch(size != 0 ? new std::uint8_t[size] : nullptr);
  try {
    EncryptBlocksOn(path, workingCopy, scratch.get(), data, length, out);
  } catch (...) {
    // The wipe has to happen here, because unwinding past this function frees the buffer without
    // clearing it. The bare rethrow keeps the exception's type for the caller.
    SecureWipe(scratch.get(), size);
    throw;
  }
  SecureWipe(scratch.get(), size);
}

}  // namespace sorvane
