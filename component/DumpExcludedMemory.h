// The component's secret memory: mappings of its own, advised out of core
// dumps (MADV_DONTDUMP), so that a dump of the host holds none of the tables,
// working copies, data or ciphertext the core keeps there, while the host's
// own memory and settings stay as they are. (This is Linux's: on Windows the
// component's memory is the heap.)
//
// A fresh mapping costs a page fault for each page written, so blocks of up to
// MaxKeptBlock bytes are kept for reuse once given back, MaxKeptBytes in all:
// they come back wiped by their owners and go to the component's calls only.
// Taking and keeping a block is one atomic exchange, so no lock is ever held
// and a forked child allocates at once. Each block starts at another offset
// into its first page (a multiple of 64 bytes), so that the data and the
// ciphertext of one call never share their addresses' low bits, which would
// make the processor take every load for one that waits on a store.
#pragma once

#include <atomic>
#include <cstddef>

#include "core/SecretMemory.h"

namespace sorvane {

class DumpExcludedMemory final : public SecretMemory {
 public:
  static constexpr std::size_t MaxKeptBlock = std::size_t{32} << 20;
  static constexpr std::size_t MaxKeptBytes = std::size_t{64} << 20;
  // Blocks are kept in powers of two from one page to MaxKeptBlock, and
  // mapped to whole pages above; size class k holds blocks of 2^(12 + k) bytes.
  static constexpr std::size_t SmallestClassBits = 12;
  static constexpr std::size_t Classes = 14;
  static_assert(std::size_t{1} << (SmallestClassBits + Classes - 1) == MaxKeptBlock);

  constexpr DumpExcludedMemory() noexcept = default;

  void* Allocate(std::size_t bytes) noexcept override;
  void Release(void* block, std::size_t bytes) noexcept override;

 private:
  static constexpr std::size_t SlotsPerClass = 64;

  std::atomic<void*> kept[Classes][SlotsPerClass] = {};  // the mappings' starts
  std::atomic<std::size_t> keptBytes{0};
  std::atomic<std::size_t> nextOffset{0};
};

// The component's one instance.
SecretMemory& ComponentMemory() noexcept;

}  // namespace sorvane
