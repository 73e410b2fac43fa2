// No copy of a table's secret bytes or of the data is freed unwiped, on any
// thread, by the projection, the runtime, the component or the core. This
// executable's allocator looks for both in every block it frees.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Support.h"
#include "tests/support/Mappings.h"
#include "cipher/TableLayout.h"

namespace {

constexpr std::size_t MarkerLength = 64;
std::uint8_t tableMarker[MarkerLength];
std::uint8_t dataMarker[MarkerLength];
std::atomic<bool> watching{false};
std::atomic<unsigned> freedWithTable{0};
std::atomic<unsigned> freedWithData{0};

bool Holds(const void* block, std::size_t size, const std::uint8_t* marker) {
  return memmem(block, size, marker, MarkerLength) != nullptr;
}

void Inspect(void* block) noexcept {
  if (!block || !watching.load()) return;
  const std::size_t size = malloc_usable_size(block);
  if (Holds(block, size, tableMarker)) ++freedWithTable;
  if (Holds(block, size, dataMarker)) ++freedWithData;
}

}  // namespace

// Blocks come from malloc and go back to free; g++ cannot tell once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* block) noexcept {
  Inspect(block);
  std::free(block);
}
void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }

namespace component_test {
namespace {

using namespace ombrel;

class ComponentWipe : public testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    // The plain middle round keys, from which the key schedule runs back.
    std::memcpy(tableMarker, FirstTable().data() + sorvane::MiddleRoundKeysOffset, MarkerLength);
    std::memcpy(dataMarker, data.data() + data.size() / 2 - MarkerLength / 2, MarkerLength);
    freedWithTable = 0;
    freedWithData = 0;
  }
  void TearDown() override { watching = false; }

  const Bytes data = RandomBytes(GetParam(), static_cast<std::uint32_t>(GetParam()));
};

TEST_P(ComponentWipe, NoCopyOfTheTableOrTheDataIsFreedUnwiped) {
  const Bytes& table = FirstTable();
  {  // the detector itself: an unwiped copy of either is seen
    watching = true;
    delete new Bytes(table);
    delete new Bytes(data);
    watching = false;
    ASSERT_EQ(freedWithTable.load(), 1u);
    ASSERT_EQ(freedWithData.load(), 1u);
    freedWithTable = 0;
    freedWithData = 0;
  }

  watching = true;
  {
    const Ombrel::Sorvane sorvane = NewSorvane();
    ASSERT_TRUE(sorvane.PrepareAsync(table).get());      // a buffer made from the bytes
    ASSERT_TRUE(sorvane.PrepareAsync(table).get());      // and again, once prepared
    // The kept table is in the component's memory, which dumps leave out:
    // that memory is seen, and searched below.
    EXPECT_TRUE(sorvane::test::DumpExcludedMemoryHolds(tableMarker, MarkerLength));
    const Bytes first = Encrypt(sorvane, data);
    const com_ptr<IBuffer> buffer = make_buffer(data);   // a buffer the application made
    const hstring text = sorvane.EncryptAsync(buffer.get()).get();
    EXPECT_EQ(first, ReferenceCiphertext(FirstKey(), data));
    EXPECT_EQ(DecodeBase64(to_string(text)), first);
  }
  ASSERT_TRUE(BecomesUnloadable());  // every work item and operation has been released
  watching = false;
  EXPECT_EQ(freedWithTable.load(), 0u);
  EXPECT_EQ(freedWithData.load(), 0u);
  // Nor does the memory of its own that the component keeps for reuse.
  EXPECT_FALSE(sorvane::test::DumpExcludedMemoryHolds(tableMarker, MarkerLength));
  EXPECT_FALSE(sorvane::test::DumpExcludedMemoryHolds(dataMarker, MarkerLength));
}

TEST_P(ComponentWipe, AWriterWipesTheStorageItOutgrows) {
  watching = true;
  {
    com_ptr<IInspectable> instance;
    check_hresult(get_activation_factory<IActivationFactory>(class_names::data_writer)->ActivateInstance(instance.put()));
    const auto writer = instance.as<IDataWriter>();
    const std::size_t head = data.size() - 8;  // holds the marker
    check_hresult(writer->WriteBytes(static_cast<std::uint32_t>(head), data.data()));
    for (std::size_t at = head; at < data.size(); ++at) check_hresult(writer->WriteBytes(1, &data[at]));
    com_ptr<IBuffer> buffer;
    check_hresult(writer->DetachBuffer(buffer.put()));
    std::uint32_t length = 0;
    check_hresult(buffer->get_Length(&length));
    EXPECT_EQ(length, data.size());
  }
  watching = false;
  EXPECT_EQ(freedWithData.load(), 0u);
}

// Short data, and enough for the cipher's faster paths.
INSTANTIATE_TEST_SUITE_P(DataLengths, ComponentWipe, testing::Values(100, 128 * 1024));

}  // namespace
}  // namespace component_test
