// The refusals of EncryptDataSource::Encrypt, their kinds, texts and order.
// This executable's operator new, which the heap's secret memory uses, can
// fail the working copy (with the vector path's scratch behind it, for long
// messages).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "cipher/CipherPath.h"
#include "cipher/TableLayout.h"
#include "core/EncryptDataSource.h"
#include "core/NativeError.h"

namespace {
std::atomic<bool> failWorkingCopy{false};
}

// Blocks come from malloc and go back to free; g++ cannot tell once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  if (failWorkingCopy.load() && size >= sorvane::WorkingCopySize) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace sorvane {
namespace {

std::string Refusal(const ByteVector& table, const ByteVector& data) {
  try {
    EncryptDataSource().Encrypt(table, data);
  } catch (const NativeInvalidArgumentError& e) {
    return std::string("invalid: ") + e.what();
  } catch (const NativeEncryptMemoryError& e) {
    return std::string("memory: ") + e.what();
  } catch (const NativeEncryptError& e) {
    return std::string("encrypt: ") + e.what();
  }
  return "accepted";
}

TEST(EncryptDataSourceFailure, RefusalsComeInOrderWithTheirOwnTexts) {
  const ByteVector table(WorkingCopySize, 0);
  const ByteVector shortTable(WorkingCopySize - 1, 0);
  std::string tableTooLong;
  std::string dataTooLong;
  {
    const ByteVector huge(0x80000000u, 0);  // 2^31 bytes, released before the next test
    tableTooLong = Refusal(huge, huge);
    dataTooLong = Refusal(shortTable, huge);
  }
  const std::string tooShort = Refusal(shortTable, {});
  failWorkingCopy = true;
  const std::string noMemory = Refusal(table, {});
  failWorkingCopy = false;
  const std::string empty = Refusal(table, {});

  EXPECT_EQ(tableTooLong.rfind("invalid: NativeInvalidArgumentError: ", 0), 0u) << tableTooLong;
  EXPECT_EQ(dataTooLong.rfind("invalid: NativeInvalidArgumentError: ", 0), 0u) << dataTooLong;
  EXPECT_EQ(tooShort.rfind("invalid: NativeInvalidArgumentError: ", 0), 0u) << tooShort;
  EXPECT_EQ(noMemory.rfind("memory: NativeEncryptMemoryError: ", 0), 0u) << noMemory;
  EXPECT_EQ(empty.rfind("encrypt: NativeEncryptError: ", 0), 0u) << empty;
  EXPECT_EQ(empty.substr(empty.size() - 2), "-1");
  EXPECT_NE(tableTooLong, dataTooLong);
  EXPECT_NE(dataTooLong, tooShort);
  EXPECT_NE(tableTooLong, tooShort);
}

TEST(EncryptDataSourceFailure, LongMessagesFailAsTheWorkingCopyDoesWhenTheirOneAllocationFails) {
  // Long enough for either vector path, whose rearranged table shares the
  // working copy's allocation: its failure is the working copy's.
  const ByteVector table(WorkingCopySize, 0);
  const ByteVector data(std::max(VectorBreakEvenLength, Avx512BreakEvenLength) * 4, 0x11);
  failWorkingCopy = true;
  const std::string noMemory = Refusal(table, data);
  failWorkingCopy = false;
  EXPECT_EQ(noMemory.rfind("memory: NativeEncryptMemoryError: ", 0), 0u) << noMemory;
  EXPECT_EQ(Refusal(table, data), "accepted");
}

TEST(EncryptDataSourceFailure, LengthBoundsAreInclusiveAt0x7FFFFFFF) {
  // One allocation of 2^31 bytes serves both sides of the bound.
  ByteVector huge(0x80000000u, 0);
  const ByteVector table(WorkingCopySize, 0);
  EXPECT_EQ(Refusal(table, huge).rfind("invalid: ", 0), 0u);
  huge.pop_back();
  // Both checks pass for 2^31 - 1 bytes: the table goes on to be used, and the
  // empty data is refused only after the working copy exists.
  EXPECT_EQ(Refusal(huge, {}).rfind("encrypt: ", 0), 0u);
}

TEST(EncryptDataSourceFailure, ArgumentsAreUnchangedAfterARefusal) {
  ByteVector table(WorkingCopySize, 0xA5);
  const ByteVector before = table;
  failWorkingCopy = true;
  Refusal(table, {1, 2, 3});
  failWorkingCopy = false;
  Refusal(table, {});
  EXPECT_EQ(table, before);
}

}  // namespace
}  // namespace sorvane
