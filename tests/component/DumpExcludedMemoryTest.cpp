// The component's secret memory: every block it gives, fresh or kept from
// before, lies in a mapping that core dumps leave out, and blocks alive at
// once never overlap; what it keeps for reuse stays within its bound; and the
// host's own memory and settings stay as they were.
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "component/DumpExcludedMemory.h"
#include "tests/support/Mappings.h"

namespace {

using sorvane::DumpExcludedMemory;
using sorvane::test::MappingOf;

struct Block {
  std::uint8_t* data;
  std::size_t size;
};

// Takes `count` blocks of `size` bytes at once, each filled with its own byte.
std::vector<Block> TakeFilled(sorvane::SecretMemory& memory, std::size_t size, int count) {
  std::vector<Block> blocks;
  for (int i = 0; i < count; ++i) {
    auto* data = static_cast<std::uint8_t*>(memory.Allocate(size));
    if (!data) break;
    std::memset(data, i + 1, size);
    blocks.push_back({data, size});
  }
  return blocks;
}

void ExpectWholeAndExcluded(const std::vector<Block>& blocks) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& block = blocks[i];
    const auto fill = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(block.data[0], fill) << "block " << i << " was written through another";
    EXPECT_EQ(block.data[block.size - 1], fill) << "block " << i << " was written through another";
    const sorvane::test::Mapping mapping = MappingOf(block.data, block.size);
    EXPECT_TRUE(mapping.readable) << "block " << i << " of " << block.size << " bytes lies in no one mapping";
    EXPECT_TRUE(mapping.dumpExcluded) << "block " << i << " of " << block.size << " bytes would be dumped";
  }
}

class DumpExcludedMemorySizes : public testing::TestWithParam<std::size_t> {};

// More blocks of one size at once than are kept for reuse, twice over: the
// second round takes kept blocks and fresh ones.
TEST_P(DumpExcludedMemorySizes, EveryBlockIsExcludedFromDumpsAndOwnsItsBytes) {
  DumpExcludedMemory memory;
  const std::size_t size = GetParam();
  const int count = size > (std::size_t{8} << 20) ? 3 : 20;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<Block> blocks = TakeFilled(memory, size, count);
    ASSERT_EQ(blocks.size(), static_cast<std::size_t>(count));
    ExpectWholeAndExcluded(blocks);
    for (const Block& block : blocks) memory.Release(block.data, block.size);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DumpExcludedMemorySizes,
                         testing::Values(1, 100, 4096, 4097, 248620, 349229, 551404, std::size_t{1} << 20,
                                         DumpExcludedMemory::MaxKeptBlock, DumpExcludedMemory::MaxKeptBlock + 1,
                                         std::size_t{40} << 20));

// Blocks given back are kept for reuse, still mapped and excluded, or unmapped.
TEST(DumpExcludedMemory, KeepsNoMoreForReuseThanItsBound) {
  DumpExcludedMemory memory;
  std::vector<Block> given;
  for (std::size_t size : {std::size_t{1} << 20, std::size_t{16} << 20, DumpExcludedMemory::MaxKeptBlock}) {
    const std::vector<Block> blocks = TakeFilled(memory, size, 12);
    for (const Block& block : blocks) memory.Release(block.data, block.size);
    given.insert(given.end(), blocks.begin(), blocks.end());
  }
  std::size_t kept = 0;
  for (const Block& block : given) {
    if (MappingOf(block.data, block.size).dumpExcluded) kept += block.size;
  }
  EXPECT_GT(kept, 0u) << "nothing was kept for reuse";
  EXPECT_LE(kept, DumpExcludedMemory::MaxKeptBytes);
}

TEST(DumpExcludedMemory, GivesNothingForASizeNoMappingHolds) {
  DumpExcludedMemory memory;
  EXPECT_EQ(memory.Allocate(SIZE_MAX), nullptr);
  EXPECT_EQ(memory.Allocate(SIZE_MAX / 2), nullptr);
}

std::string CoredumpFilter() {
  std::ifstream filter("/proc/self/coredump_filter");
  std::string value;
  filter >> value;
  return value;
}

TEST(DumpExcludedMemory, LeavesTheHostsMemoryAndSettingsAsTheyWere) {
  const std::string filter = CoredumpFilter();
  const int dumpable = prctl(PR_GET_DUMPABLE);
  std::vector<std::uint8_t> hosts(std::size_t{1} << 20, 1);  // the host's heap, beside the blocks
  const int onStack = 2;
  {
    auto& memory = sorvane::ComponentMemory();
    std::vector<Block> blocks;
    for (std::size_t size : {std::size_t{64}, std::size_t{349229}, std::size_t{4} << 20}) {
      for (const Block& block : TakeFilled(memory, size, 3)) blocks.push_back(block);
    }
    for (const Block& block : blocks) memory.Release(block.data, block.size);
  }
  EXPECT_EQ(CoredumpFilter(), filter);
  EXPECT_EQ(prctl(PR_GET_DUMPABLE), dumpable);
  EXPECT_FALSE(MappingOf(hosts.data(), hosts.size()).dumpExcluded);
  EXPECT_FALSE(MappingOf(&onStack, sizeof onStack).dumpExcluded);
}

}  // namespace
