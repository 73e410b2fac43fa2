/*
 * Checks how KeyDataSource accepts, keeps and hands out a table: refusals, a first table that
 * stays, independent copies, loads that run out of memory, and loads that race. Tables come from
 * MakeSignedTable and differ by their fill byte, so a test can tell whose table was kept. The
 * global allocator is replaced for the whole executable and behaves normally until a test sets
 * failingSize, which must go back to 0 before other copies of that size are made.
 */
#include "core/KeyDataSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "core/NativeError.h"
#include "support/SignedTable.h"

// This executable's allocator can fail the n-th allocation of one size, so
// that a load can be made to run out of memory at each of its copies in turn.
namespace {
// Size in bytes of the allocations to count; 0 switches the failure off. Both values are atomic
// because operator new runs on every thread.
std::atomic<std::size_t> failingSize{0};
// How many allocations of that size still succeed before one fails.
std::atomic<int> allocationsBeforeFailure{0};
}  // namespace

// Blocks come from malloc and go back to free; g++ cannot tell once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  // The size is compared first, so only matching allocations count down. Starting from 1, the
  // first match sees 1 and passes, the second sees 0 and throws, and later ones see negative
  // values and pass.
  if (size != 0 && size == failingSize.load() && allocationsBeforeFailure.fetch_sub(1) == 0) throw std::bad_alloc();
  // malloc may return null for zero bytes, but operator new must return a block, so one byte is
  // asked for instead.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace sorvane {
namespace {

// GoogleTest builds a new fixture for each test, so source starts without a table every time.
class KeyDataSourceTest : public ::testing::Test {
 protected:
  static ByteVector Signed(std::uint8_t fill) { return *test::MakeSignedTable(Length(), fill); }
  static std::uint32_t Length() {
    static const std::uint32_t length = test::SignableLength(4096);
    return length;
  }
  KeyDataSource source;
};

// Runs f and returns the text of the Kind it throws. An exception of another type passes through
// and fails the test; if nothing is thrown, the marker text comes back, which matches no expected
// prefix.
template <typename Kind>
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Kind& e) {
    return e.what();
  }
  return "<no error of the expected kind>";
}

TEST_F(KeyDataSourceTest, EachRefusalHasItsKindPrefixAndOwnTextAndLeavesNoTable) {
  const ByteVector unsigned_(Length(), 0);
  const std::string missing = MessageOf<NativeTableReadError>([&] { source.GetKey(); });
  const std::string empty = MessageOf<NativeInvalidArgumentError>([&] { source.LoadKey({}); });
  const std::string refused = MessageOf<NativeTableReadError>([&] { source.LoadKey(unsigned_); });
  // rfind with position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(missing.rfind("NativeTableReadError: ", 0), 0u) << missing;
  EXPECT_EQ(empty.rfind("NativeInvalidArgumentError: ", 0), 0u) << empty;
  EXPECT_EQ(refused.rfind("NativeTableReadError: ", 0), 0u) << refused;
  // Both errors are of one kind, so only their texts tell a table never loaded from one refused.
  EXPECT_NE(missing, refused);
  EXPECT_THROW(source.GetKey(), NativeTableReadError);

  const ByteVector good = Signed(7);
  EXPECT_EQ(source.LoadKey(good), good);
  EXPECT_EQ(source.GetKey(), good);
}

TEST_F(KeyDataSourceTest, FirstAcceptedTableStaysWhateverLaterLoadsBring) {
  const ByteVector first = Signed(1);
  source.LoadKey(first);
  // The empty and the unsigned table would throw on a source without a table; here each load
  // returns the kept one.
  for (const ByteVector& later : {ByteVector{}, ByteVector(Length(), 0), Signed(2)}) {
    EXPECT_EQ(source.LoadKey(later), first);
  }
  EXPECT_EQ(source.GetKey(), first);
}

TEST_F(KeyDataSourceTest, CopiesAreIndependentOfTheKeptTable) {
  ByteVector argument = Signed(3);
  const ByteVector original = argument;
  ByteVector fromLoad = source.LoadKey(argument);
  argument[10] = static_cast<std::uint8_t>(~argument[10]);
  fromLoad[11] = static_cast<std::uint8_t>(~fromLoad[11]);
  ByteVector fromGet = source.GetKey();
  fromGet[12] = static_cast<std::uint8_t>(~fromGet[12]);
  EXPECT_EQ(source.GetKey(), original);
}

// A first load that runs out of memory at any of its copies leaves the data
// source Empty: a later load keeps its own table, never the failed one.
TEST_F(KeyDataSourceTest, LoadThatRunsOutOfMemoryAtAnyCopyKeepsNoTable) {
  const ByteVector first = Signed(1);
  const ByteVector second = Signed(2);
  // Each turn fails one copy later than the turn before. If a load makes two copies, turns 0 and 1
  // run out and turn 2 succeeds, which ends the loop.
  for (int earlier = 0;; ++earlier) {
    KeyDataSource fresh;
    bool ranOut = false;
    failingSize = first.size();
    allocationsBeforeFailure = earlier;
    try {
      fresh.LoadKey(first);
    } catch (const std::bad_alloc&) {
      ranOut = true;
    }
    // Must come before the checks below, since they copy tables of the same size. With two copies
    // and earlier at 2, the count now stands at 0 and the next copy would throw.
    failingSize = 0;
    if (!ranOut) {  // every copy of this load has had its turn
      EXPECT_GE(earlier, 2) << "a load copies the table to keep it and to return it";
      EXPECT_EQ(fresh.GetKey(), first);
      break;
    }
    EXPECT_THROW(fresh.GetKey(), NativeTableReadError) << "copy " << earlier;
    EXPECT_EQ(fresh.LoadKey(second), second) << "copy " << earlier;
    EXPECT_EQ(fresh.GetKey(), second) << "copy " << earlier;
    ASSERT_LT(earlier, 8);
  }
}

TEST_F(KeyDataSourceTest, OverlappingFirstLoadsKeepExactlyOneWholeTable) {
  constexpr std::size_t kThreads = 8;
  for (int round = 0; round < 20; ++round) {
    KeyDataSource shared;
    std::vector<ByteVector> candidates;
    for (std::size_t t = 0; t < kThreads; ++t) candidates.push_back(Signed(static_cast<std::uint8_t>(t + 1)));
    std::vector<ByteVector> returned(kThreads);
    std::atomic<std::size_t> ready{0};
    std::atomic<bool> readerSawTorn{false};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        // The loaders and the reader spin here until all nine are running, so that the first loads
        // overlap as much as possible.
        while (ready.load() < kThreads + 1) {
        }
        returned[t] = shared.LoadKey(candidates[t]);
      });
    }
    threads.emplace_back([&] {  // a reader racing the first load
      ready.fetch_add(1);
      while (ready.load() < kThreads + 1) {
      }
      for (int i = 0; i < 50; ++i) {
        try {
          const ByteVector seen = shared.GetKey();
          // A table seen during the race must equal one candidate in full; a mix of two would
          // match none. Finding no table yet is allowed and ignored.
          if (std::find(candidates.begin(), candidates.end(), seen) == candidates.end()) readerSawTorn = true;
        } catch (const NativeTableReadError&) {
        }
      }
    });
    for (std::thread& thread : threads) thread.join();
    const ByteVector kept = shared.GetKey();
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), kept), candidates.end());
    // Loads that lost the race must return the winner's table, not their own.
    for (const ByteVector& r : returned) EXPECT_EQ(r, kept);
    EXPECT_FALSE(readerSawTorn.load());
  }
}

}  // namespace
}  // namespace sorvane
