// Any table and data: the interleaved path equals the plain path, and no read
// leaves the working copy (the fuzzer runs under AddressSanitizer).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cipher/CounterMode.h"
#include "cipher/TableLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  // The input is a table prefix (repeated to fill the working copy) then data.
  if (size < 2) return 0;
  const std::size_t split = 1 + input[0] % (size - 1);
  auto workingCopy = std::make_unique<std::uint8_t[]>(sorvane::WorkingCopySize);
  for (std::size_t i = 0; i < sorvane::WorkingCopySize; ++i) workingCopy[i] = input[1 + i % split];
  const std::uint8_t* data = input + split;
  const std::size_t length = size - split;
  std::vector<std::uint8_t> fast(length);
  std::vector<std::uint8_t> plain(length);
  sorvane::EncryptBlocks(workingCopy.get(), data, length, fast.data());
  sorvane::EncryptBlocksPlain(workingCopy.get(), data, length, plain.data());
  if (fast != plain) __builtin_trap();
  return 0;
}
