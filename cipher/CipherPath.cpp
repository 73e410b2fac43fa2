#include "cipher/CipherPath.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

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
  // Until the path is built, no processor has it.
  return false;
}

// The value of SORVANE_CIPHER_PATH, read once.
enum class Forced { None, Portable, Avx2 };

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

bool PortablePathForced() noexcept { return ForcedPath() == Forced::Portable; }

bool Avx2PathForced() noexcept { return ForcedPath() == Forced::Avx2; }

CipherPath ChooseCipherPath(std::size_t length) noexcept {
  const Forced forced = ForcedPath();
  if (forced == Forced::Portable) return CipherPath::Portable;
  if (length >= Avx512BreakEvenLength && forced != Forced::Avx2 && Avx512PathAvailable()) return CipherPath::Avx512;
  if (length >= VectorBreakEvenLength && VectorPathAvailable()) return CipherPath::Vector;
  return CipherPath::Portable;
}

std::size_t CipherPathScratchSize(CipherPath path) noexcept {
  return path == CipherPath::Vector ? VectorScratchSize : 0;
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
      if (!VectorPathAvailable()) throw std::invalid_argument("the vector path is not available on this processor");
      EncryptVector(workingCopy, scratch, data, length, out);
      break;
    case CipherPath::Avx512:
      if (!Avx512PathAvailable()) throw std::invalid_argument("the AVX-512 path is not available on this processor");
      throw std::invalid_argument("the AVX-512 path is not built yet");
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
    SecureWipe(scratch.get(), size);
    throw;
  }
  SecureWipe(scratch.get(), size);
}

}  // namespace sorvane
