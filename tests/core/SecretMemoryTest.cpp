// Every copy that the core makes of a table or of data lives in the secret
// memory its builder gave it, and all of it is given back: the kept table,
// the copies that loads and GetKey hand out, the working copy (with the
// vector paths' rearranged table behind it) and the ciphertext.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "cipher/CipherPath.h"
#include "cipher/TableLayout.h"
#include "core/KeyDataSource.h"
#include "core/UseCaseFactory.h"
#include "support/RandomBytes.h"
#include "support/SignedTable.h"

namespace sorvane {
namespace {

// Heap blocks, each recorded from Allocate to Release.
class RecordingMemory final : public SecretMemory {
 public:
  void* Allocate(std::size_t bytes) noexcept override {
    void* block = std::malloc(bytes);
    const std::lock_guard hold(lock_);
    live_[block] = bytes;
    sizes_.push_back(bytes);
    return block;
  }
  void Release(void* block, std::size_t bytes) noexcept override {
    const std::lock_guard hold(lock_);
    EXPECT_EQ(live_[block], bytes) << "a block given back with another size";
    live_.erase(block);
    std::free(block);
  }

  // Whether the bytes lie inside one live block.
  bool Holds(const ByteVector& bytes) {
    const std::lock_guard hold(lock_);
    const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
    return std::any_of(live_.begin(), live_.end(), [&](const auto& block) {
      const auto start = reinterpret_cast<std::uintptr_t>(block.first);
      return at >= start && at + bytes.size() <= start + block.second;
    });
  }
  std::size_t LiveBlocks() {
    const std::lock_guard hold(lock_);
    return live_.size();
  }
  // The sizes of every block allocated since the last call.
  std::vector<std::size_t> TakeSizes() {
    const std::lock_guard hold(lock_);
    return std::exchange(sizes_, {});
  }

 private:
  std::mutex lock_;
  std::map<void*, std::size_t> live_;
  std::vector<std::size_t> sizes_;
};

bool Contains(const std::vector<std::size_t>& sizes, std::size_t size) {
  return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

class CoreSecretMemory : public testing::TestWithParam<std::size_t> {};

TEST_P(CoreSecretMemory, EveryCopyOfATableOrOfDataLivesInTheGivenMemory) {
  const ByteVector table = *test::MakeSignedTable(test::SignableLength(WorkingCopySize), 0x5A);  // on the heap
  const ByteVector data = test::RandomBytes(GetParam(), 4);
  RecordingMemory memory;
  {
    UseCaseFactory factory(memory);
    const auto load = factory.CreateLoadKeyUseCase();
    const auto encrypt = factory.CreateEncryptUseCase();
    load->Execute(table);
    EXPECT_EQ(memory.TakeSizes(), (std::vector{table.size(), table.size()})) << "the kept table and the returned copy";
    EXPECT_EQ(memory.LiveBlocks(), 1u) << "the kept table";

    const ByteVector ciphertext = encrypt->Execute(data);
    EXPECT_TRUE(memory.Holds(ciphertext));
    const std::vector<std::size_t> sizes = memory.TakeSizes();
    const CipherPath path = ChooseCipherPath(data.size());
    EXPECT_TRUE(Contains(sizes, table.size())) << "the copy GetKey hands out";
    EXPECT_TRUE(Contains(sizes, WorkingCopySize + CipherPathScratchSize(path))) << "the working copy on the "
                                                                                 << CipherPathName(path) << " path";
    EXPECT_EQ(memory.LiveBlocks(), 2u) << "the kept table and the ciphertext";
  }
  EXPECT_EQ(memory.LiveBlocks(), 0u);
}

// The portable path, and lengths that the vector paths take where the processor has them.
INSTANTIATE_TEST_SUITE_P(DataLengths, CoreSecretMemory, testing::Values(16, 4096, 65536));

TEST(CoreSecretMemory, CopiesThatADataSourceHandsOutLiveInItsMemory) {
  const ByteVector table = *test::MakeSignedTable(test::SignableLength(4096), 0x33);
  RecordingMemory memory;
  KeyDataSource keys(memory);
  const ByteVector loaded = keys.LoadKey(table);
  const ByteVector again = keys.LoadKey(table);
  const ByteVector got = keys.GetKey();
  EXPECT_TRUE(memory.Holds(loaded));
  EXPECT_TRUE(memory.Holds(again));
  EXPECT_TRUE(memory.Holds(got));
  ByteVector assigned;  // made on the heap, then given the copy
  assigned = got;
  EXPECT_TRUE(memory.Holds(assigned)) << "a copy assigned to a vector goes with its memory";
}

}  // namespace
}  // namespace sorvane
