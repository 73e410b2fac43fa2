// The mappings of this process as /proc/self/smaps lists them, and whether a
// core dump would leave one out (VmFlags "dd": MADV_DONTDUMP); the address
// space they take together.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sorvane::test {

struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  bool readable = false;
  bool writable = false;
  bool dumpExcluded = false;

  bool Holds(const void* data, std::size_t size) const {
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    return at >= start && at <= end && size <= end - at;
  }
};

inline std::vector<Mapping> Mappings() {
  std::ifstream smaps("/proc/self/smaps");
  std::vector<Mapping> mappings;
  std::string line;
  while (std::getline(smaps, line)) {
    unsigned long start = 0, end = 0;
    char permissions[8] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %7s", &start, &end, permissions) == 3) {
      mappings.push_back({start, end, permissions[0] == 'r', permissions[1] == 'w', false});
    } else if (line.rfind("VmFlags:", 0) == 0 && !mappings.empty()) {
      std::istringstream flags(line.substr(8));
      for (std::string flag; flags >> flag;) mappings.back().dumpExcluded |= flag == "dd";
    }
  }
  return mappings;
}

// The mapping that holds all `size` bytes at `data`; an empty one when none does.
inline Mapping MappingOf(const void* data, std::size_t size) {
  for (const Mapping& mapping : Mappings()) {
    if (mapping.Holds(data, size)) return mapping;
  }
  return {};
}

// AddressSanitizer's shadow memory, which it keeps out of dumps too (x86-64).
inline bool SanitizerShadow(const Mapping& mapping) {
#if defined(__SANITIZE_ADDRESS__)
  return mapping.start >= 0x7fff7000 && mapping.end <= 0x10007fff8000;
#else
  (void)mapping;
  return false;
#endif
}

// Whether any writable memory that dumps leave out (not the kernel's own
// pages, such as [vvar], nor a sanitizer's shadow) holds the `length` bytes at `run`.
inline bool DumpExcludedMemoryHolds(const void* run, std::size_t length) {
  for (const Mapping& mapping : Mappings()) {
    if (mapping.dumpExcluded && mapping.readable && mapping.writable && !SanitizerShadow(mapping) &&
        memmem(reinterpret_cast<const void*>(mapping.start), mapping.end - mapping.start, run, length)) {
      return true;
    }
  }
  return false;
}

// The address space this process has mapped, in bytes (VmSize).
inline std::uint64_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

}  // namespace sorvane::test
