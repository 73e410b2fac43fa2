/*
 * Finds out which vector paths the processor can run, picks the widest one allowed and sends whole
 * blocks to it. The choice and the dispatch both rest on LeaPathAvailable, so a path left out of
 * the build is neither chosen nor run.
 */
#include "keyholder/LeaPath.h"

#include <stdexcept>
#include <string>

#include "cipher/CipherPath.h"
#include "keyholder/LeaPaths.h"

namespace sorvane::keyholder {
namespace {

bool ProcessorHasAvx2() noexcept {
#if defined(SORVANE_HAVE_LEA_VECTOR_PATHS)
  return __builtin_cpu_supports("avx2");  // the operating system's support of the registers included
#else
  return false;
#endif
}

bool ProcessorHasAvx512() noexcept {
#if defined(SORVANE_HAVE_LEA_VECTOR_PATHS)
  // The byte shuffle on the counter words needs BW, the rest of the path only F.
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
  return false;
#endif
}

}  // namespace

const char* LeaPathName(LeaPath path) noexcept {
  switch (path) {
    case LeaPath::Portable:
      return "portable";
    case LeaPath::Avx2:
      return "avx2";
    case LeaPath::Avx512:
      return "avx512";
  }
  return "unknown";
}

bool LeaPathAvailable(LeaPath path) noexcept {
  // The processor is asked on the first call only; later calls read the stored answers.
  static const bool avx2 = ProcessorHasAvx2();
  static const bool avx512 = ProcessorHasAvx512();
  switch (path) {
    case LeaPath::Portable:
      return true;
    case LeaPath::Avx2:
      return avx2;
    case LeaPath::Avx512:
      return avx512;
  }
  // A value outside the enumeration lands here, so LeaCtrBlocksOn refuses it before its switch.
  return false;
}

LeaPath ChooseLeaPath() noexcept {
  if (PortablePathForced()) return LeaPath::Portable;
  // Forcing AVX2 only rules out AVX-512: a processor without AVX2 still falls through to the
  // portable path.
  if (!Avx2PathForced() && LeaPathAvailable(LeaPath::Avx512)) return LeaPath::Avx512;
  if (LeaPathAvailable(LeaPath::Avx2)) return LeaPath::Avx2;
  return LeaPath::Portable;
}

void LeaCtrBlocksOn(LeaPath path, const LeaSchedule& schedule, LeaCounter counter, const std::uint8_t* in,
                    std::uint8_t* out, std::size_t blocks) {
  // Checked on every call, because an instruction the processor lacks would fault instead of
  // returning an error.
  if (!LeaPathAvailable(path)) {
    throw std::invalid_argument(std::string("the ") + LeaPathName(path) + " path is not available on this processor");
  }
  switch (path) {
    case LeaPath::Portable:
      return LeaCtrPortable(schedule, counter, in, out, blocks);
#if defined(SORVANE_HAVE_LEA_VECTOR_PATHS)
    case LeaPath::Avx2:
      return avx2::LeaCtrBlocks(schedule, counter, in, out, blocks);
    case LeaPath::Avx512:
      return avx512::LeaCtrBlocks(schedule, counter, in, out, blocks);
#endif
    default:
      throw std::invalid_argument("unknown LEA path");
  }
}

}  // namespace sorvane::keyholder
