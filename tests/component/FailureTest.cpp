/*
 * Checks that failures of PrepareAsync and EncryptAsync arrive through the returned operation,
 * with the expected code and message, and not through the call itself. Two tables of cases drive
 * the two methods, and each row names a function that makes the faulty buffer. Further tests hold
 * the work on the pool with a gated buffer and look at the status meanwhile. The last one sets
 * completion handlers on an operation that has already ended.
 */
#include <functional>

#include "Support.h"
#include "tablegen/SignaturePlacement.h"

namespace component_test {
namespace {

using namespace ombrel;
using BufferMaker = std::function<com_ptr<IBuffer>()>;

// The rows store these functions and not buffers, so each test makes its own buffer when it runs
// and none is made while the rows are registered.
com_ptr<IBuffer> Empty() { return make_buffer({}); }
com_ptr<IBuffer> Null() { return nullptr; }
com_ptr<IBuffer> SomeData() { return make_buffer(RandomBytes(32, 9)); }
com_ptr<IBuffer> Unsigned() { return make_buffer(TableWithoutSignature()); }
// The stated length is neither zero nor near the 2^31 limit, so the failure has to come from
// reaching the bytes and not from a length check.
com_ptr<IBuffer> Unreadable() { return make_self<FailingBuffer>(300000u, make_hresult(0x80070005), u"access denied by the test"); }
// The text given here must not come back: the rows that use this buffer expect an empty message.
com_ptr<IBuffer> OutOfMemory() { return make_self<FailingBuffer>(300000u, hr::out_of_memory, u"ignored"); }
// Data of 2^31 bytes is refused before a byte of it is copied (this buffer's
// bytes cannot be reached), with the core's own error.
com_ptr<IBuffer> TooLong() { return make_self<FailingBuffer>(0x80000000u, make_hresult(0x80070005), u"copied"); }
// Length 100 with room for 10: a copy that trusted the length would read 90 bytes past the end.
com_ptr<IBuffer> Overstated() { return make_self<OverstatedBuffer>(100u, 10u); }
com_ptr<IBuffer> Unmeasurable() { return make_self<UnmeasurableBuffer>(make_hresult(0x8007001F), u"no length today"); }

constexpr hresult NotPrepared = Ombrel::errors::not_prepared;
constexpr hresult InvalidArgument = Ombrel::errors::invalid_argument;
constexpr hresult KeyLoadFailed = Ombrel::errors::key_load_failed;
const std::string LengthBeyondCapacity = "the buffer's Length exceeds its Capacity";

// One row of either table. The prepare test reads neither prepareFirst nor endedBeforeReturn, so
// its rows leave both false.
struct FailureCase {
  const char* name;
  bool prepareFirst;          // EncryptAsync only: on an object prepared with a valid table
  BufferMaker buffer;
  hresult code;
  std::string message;
  bool endedBeforeReturn;     // found on the caller's thread
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name where it would
// otherwise dump raw bytes.
void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }
// The result becomes part of the test's name, so it has to be unique within its table and hold
// only letters, digits and underscores.
std::string NameOf(const testing::TestParamInfo<FailureCase>& param) { return param.param.name; }

class ComponentPrepareFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ComponentPrepareFailure, EndsInErrorWithItsCodeAndMessage) {
  const FailureCase& failure = GetParam();
  const Ombrel::Sorvane sorvane = NewSorvane();
  const com_ptr<IBuffer> buffer = failure.buffer();
  const auto operation = sorvane.PrepareAsync(buffer.get());  // the call itself succeeds
  ExpectFailure(operation, failure.code, failure.message);
  // The object stays unprepared.
  ExpectFailure(sorvane.EncryptAsync(RandomBytes(16, 1)), NotPrepared, "Sorvane is not prepared");
}

// Failures of a platform call keep their own code and text, while the component's own refusals
// carry its codes and a prefix that tells the kind of error. Running out of memory keeps the code
// only.
INSTANTIATE_TEST_SUITE_P(
    Rows, ComponentPrepareFailure,
    testing::Values(
        FailureCase{"EmptyBuffer", false, Empty, InvalidArgument, "Invalid argument error: buffer is empty", false},
        FailureCase{"NullBuffer", false, Null, InvalidArgument, "Invalid argument error: buffer is null", false},
        FailureCase{"TableWithoutSignature", false, Unsigned, KeyLoadFailed,
                    "Failed to load table: NativeTableReadError: cipher table does not carry the expected signature",
                    false},
        FailureCase{"PlatformCallFails", false, Unreadable, make_hresult(0x80070005), "access denied by the test",
                    false},
        FailureCase{"PlatformRunsOutOfMemory", false, OutOfMemory, hr::out_of_memory, "", false},
        FailureCase{"LengthCannotBeRead", false, Unmeasurable, make_hresult(0x8007001F), "no length today", false},
        FailureCase{"LengthBeyondCapacity", false, Overstated, hr::bounds, LengthBeyondCapacity, false}),
    NameOf);

class ComponentEncryptFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ComponentEncryptFailure, EndsInErrorWithItsCodeAndMessage) {
  const FailureCase& failure = GetParam();
  const Ombrel::Sorvane sorvane = NewSorvane();
  if (failure.prepareFirst) {
    ASSERT_TRUE(sorvane.PrepareAsync(FirstTable()).get());
  }
  const com_ptr<IBuffer> buffer = failure.buffer();
  const auto operation = sorvane.EncryptAsync(buffer.get());  // the call itself succeeds
  // A false flag asserts nothing, because work on the pool may or may not have ended by now.
  if (failure.endedBeforeReturn) {
    EXPECT_NE(operation.status(), AsyncStatus::Started);
  }
  ExpectFailure(operation, failure.code, failure.message);
}

// The rows fix the order of the checks. An unprepared object says so before it looks at the data,
// so even null gives NotPrepared. On a prepared one, null data, empty data and an unreadable
// length are found before the call returns. The last row's length, 0x80000000, is exactly the
// 2147483648 named in its message.
INSTANTIATE_TEST_SUITE_P(
    Rows, ComponentEncryptFailure,
    testing::Values(
        FailureCase{"UnpreparedWithData", false, SomeData, NotPrepared, "Sorvane is not prepared", true},
        FailureCase{"UnpreparedComesBeforeEmpty", false, Empty, NotPrepared, "Sorvane is not prepared", true},
        FailureCase{"UnpreparedWithNull", false, Null, NotPrepared, "Sorvane is not prepared", true},
        FailureCase{"EmptyData", true, Empty, InvalidArgument, "Invalid argument error: data is empty", true},
        FailureCase{"NullData", true, Null, InvalidArgument, "Invalid argument error: buffer is null", true},
        FailureCase{"PlatformCallFails", true, Unreadable, make_hresult(0x80070005), "access denied by the test",
                    false},
        FailureCase{"PlatformRunsOutOfMemory", true, OutOfMemory, hr::out_of_memory, "", false},
        FailureCase{"LengthCannotBeRead", true, Unmeasurable, make_hresult(0x8007001F), "no length today", true},
        FailureCase{"LengthBeyondCapacity", true, Overstated, hr::bounds, LengthBeyondCapacity, false},
        FailureCase{"DataOf2To31Bytes", true, TooLong, InvalidArgument,
                    "Invalid argument error: NativeInvalidArgumentError: data is 2147483648 bytes or longer", false}),
    NameOf);

// Loading accepts any table here that has the signature, whatever the cipher needs: 1000 bytes
// pass PrepareAsync, and only the encryption reports that 248620 are read.
TEST(ComponentEncryptFailureCore, TableTooShortForTheCipherIsRefusedWhenEncrypting) {
  Bytes shortTable(1000, 0x5A);
  sorvane::tablegen::PlaceSignature(shortTable);  // passes the load
  const Ombrel::Sorvane sorvane = NewSorvane();
  ASSERT_TRUE(sorvane.PrepareAsync(shortTable).get());
  ExpectFailure(sorvane.EncryptAsync(RandomBytes(16, 2)), InvalidArgument,
                "Invalid argument error: NativeInvalidArgumentError: cipher table is shorter than the 248620 bytes "
                "the cipher reads");
}

// Failures found on the pool: the call returns first, with the operation Started.
TEST(ComponentFailureTiming, EmptyTableIsFoundOnThePoolAfterTheCallReturned) {
  const Ombrel::Sorvane sorvane = NewSorvane();
  const auto table = make_self<GatedBuffer>(Bytes{});
  // The gate stays shut until Open, so both Started checks are made while the work is held and
  // can't race with its end.
  const auto operation = sorvane.PrepareAsync(table.as<IBuffer>().get());
  EXPECT_EQ(operation.status(), AsyncStatus::Started);
  ASSERT_TRUE(table->WaitUntilReadOffThread());
  EXPECT_EQ(operation.status(), AsyncStatus::Started);
  table->Open();
  ExpectFailure(operation, InvalidArgument, "Invalid argument error: buffer is empty");
}

TEST(ComponentFailureTiming, EncryptionWorkRunsOnThePool) {
  const Ombrel::Sorvane sorvane = NewSorvane();
  ASSERT_TRUE(sorvane.PrepareAsync(FirstTable()).get());
  const Bytes data = RandomBytes(50, 5);
  const auto buffer = make_self<GatedBuffer>(data);
  const auto operation = sorvane.EncryptAsync(buffer.as<IBuffer>().get());
  // Waiting for a read from another thread shows that the data is not copied by the caller. If it
  // were, this wait would not succeed.
  ASSERT_TRUE(buffer->WaitUntilReadOffThread());
  EXPECT_EQ(operation.status(), AsyncStatus::Started);
  buffer->Open();
  EXPECT_EQ(DecodeBase64(to_string(operation.get())), ReferenceCiphertext(FirstKey(), data));
  EXPECT_EQ(operation.status(), AsyncStatus::Completed);
}

TEST(ComponentFailureHandlers, HandlerOfAnEndedOperationRunsAtOnceAndOnlyOnce) {
  const auto operation = NewSorvane().EncryptAsync(RandomBytes(4, 4));  // not prepared: already ended
  int calls = 0;
  AsyncStatus seen = AsyncStatus::Started;
  // The handler writes to locals through references and the checks follow without a wait. Both
  // rely on an ended operation running its handler inside this call.
  operation.completed([&](AsyncStatus status) {
    ++calls;
    seen = status;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, AsyncStatus::Error);
  try {
    // An operation takes one handler in its lifetime, so a second is refused even though the first
    // has already run.
    operation.completed([](AsyncStatus) {});
    ADD_FAILURE() << "a second handler was accepted";
  } catch (const hresult_error& error) {
    EXPECT_EQ(error.code(), hr::illegal_delegate_assignment);
  }
}

}  // namespace
}  // namespace component_test
