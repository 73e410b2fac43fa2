// Failures as an application reads them: every row of the component's error
// table that its operations can reach with the real core, by HRESULT, and
// the message where the platform carries it. The encryption rows 0x80040301
// to 0x80040303 need a core that raises them: the component's boundary
// tests (component_boundary_tests, also run under Wine) drive those.
#include <gtest/gtest.h>

#include <functional>

#include "Application.h"
#include "tablegen/SignaturePlacement.h"

namespace application {
namespace {

// One row of the failure table. Buffers and tables are held as functions, not values, because
// GoogleTest collects the rows before main has initialized the runtime; the test body calls them
// when activation works. `table` matters only when `prepare` is false, and a row that leaves it
// out gets the identity table.
struct FailureCase {
  const char* name;
  bool prepare;  // PrepareAsync with the buffer; otherwise EncryptAsync on an object prepared with `table`
  std::function<ComPtr<Streams::IBuffer>()> buffer;
  HRESULT code;
  std::function<Bytes()> table = [] { return ReadFile(DataPath(L"identity.table")); };
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class AcceptanceFailure : public testing::TestWithParam<FailureCase> {};

// Checks that the three ways to see a failure agree: the status given to the completion handler,
// the error code from IAsyncInfo and the return value of GetResults. It assigns the operation's
// completion handler through Wait, so call it once for an operation.
template <class Result>
void ExpectEndsInError(Foundation::IAsyncOperation<Result>* operation, HRESULT code) {
  EXPECT_EQ(Wait(operation), Error);
  EXPECT_EQ(ErrorCodeOf(operation), code);
  Result result{};
  EXPECT_EQ(operation->GetResults(&result), code);
}

TEST_P(AcceptanceFailure, EndsInErrorWithItsCode) {
  const FailureCase& failure = GetParam();
  if (failure.prepare) {
    const auto sorvane = NewSorvane();
    ComPtr<Foundation::IAsyncOperation<boolean>> prepared;
    ASSERT_EQ(sorvane->PrepareAsync(failure.buffer().Get(), &prepared), S_OK);  // the call itself succeeds
    ExpectEndsInError(prepared.Get(), failure.code);
  } else {
    const auto sorvane = NewSorvane();
    ComPtr<Foundation::IAsyncOperation<boolean>> prepared;
    ASSERT_EQ(sorvane->PrepareAsync(PlatformBuffer(failure.table()).Get(), &prepared), S_OK);
    // Preparation has to succeed here, so that the error checked below can come only from the
    // encryption.
    ASSERT_EQ(Wait(prepared.Get()), Completed);
    ComPtr<Foundation::IAsyncOperation<HSTRING>> encrypted;
    ASSERT_EQ(sorvane->EncryptAsync(failure.buffer().Get(), &encrypted), S_OK);
    ExpectEndsInError(encrypted.Get(), failure.code);
  }
}

ComPtr<Streams::IBuffer> Empty() { return PlatformBuffer({}); }
// The fixed seed keeps the row from passing or failing by chance.
ComPtr<Streams::IBuffer> NotATable() { return PlatformBuffer(RandomBytes(300000, 7)); }
ComPtr<Streams::IBuffer> SomeData() { return PlatformBuffer(RandomBytes(16, 9)); }
// A table that passes the load (it carries the signature) but is shorter than
// what the cipher reads.
Bytes ShortTable() {
  sorvane::ByteVector table(1000, 0x5A);
  sorvane::tablegen::PlaceSignature(table);
  return Bytes(table.begin(), table.end());
}
ComPtr<Streams::IBuffer> Unreachable() { return Make<UnreachableBuffer>(300000u, E_ACCESSDENIED); }
// 0x80000000 is 2 to the 31st, one more than a signed 32-bit length can hold, and it is only
// claimed, not allocated. Reaching for the bytes would give E_ACCESSDENIED, so the InvalidArgument
// expected in the table shows that the length is judged first.
ComPtr<Streams::IBuffer> TooLong() { return Make<UnreachableBuffer>(0x80000000u, E_ACCESSDENIED); }

// The last argument names each test after its row, as in
// Rows/AcceptanceFailure.EndsInErrorWithItsCode/EmptyTable. The names must therefore be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, AcceptanceFailure,
    testing::Values(FailureCase{"EmptyTable", true, Empty, InvalidArgument},
                    FailureCase{"TableWithoutSignature", true, NotATable, KeyLoadFailed},
                    FailureCase{"UnreachableTable", true, Unreachable, E_ACCESSDENIED},
                    FailureCase{"EmptyData", false, Empty, InvalidArgument},
                    FailureCase{"TableTooShortForTheCipher", false, SomeData, InvalidArgument, ShortTable},
                    FailureCase{"DataOf2To31Bytes", false, TooLong, InvalidArgument},
                    FailureCase{"UnreachableData", false, Unreachable, E_ACCESSDENIED}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST(AcceptanceFailureUnprepared, EncryptingBeforeATableIsKeptEndsAtOnce) {
  const auto sorvane = NewSorvane();
  ComPtr<Foundation::IAsyncOperation<HSTRING>> encrypted;
  ASSERT_EQ(sorvane->EncryptAsync(PlatformBuffer(RandomBytes(16, 8)).Get(), &encrypted), S_OK);
  // Read before any wait: the operation must already have ended when EncryptAsync returns, though
  // the call itself gives S_OK.
  EXPECT_EQ(StatusOf(encrypted.Get()), Error);
  ExpectEndsInError(encrypted.Get(), NotPrepared);
}

// The message reaches the application through the thread's error information
// when it retrieves the result.
constexpr wchar_t UnsignedMessage[] =
    L"Failed to load table: NativeTableReadError: cipher table does not carry the expected signature";

// Leaves GetResults to the caller, since that call puts the message on the calling thread. The
// cipher object's reference is dropped on return, and the operation is used without it.
ComPtr<Foundation::IAsyncOperation<boolean>> RefusedPreparation() {
  const auto sorvane = NewSorvane();
  ComPtr<Foundation::IAsyncOperation<boolean>> prepared;
  EXPECT_EQ(sorvane->PrepareAsync(NotATable().Get(), &prepared), S_OK);
  EXPECT_EQ(Wait(prepared.Get()), Error);
  return prepared;
}

// Asking takes whatever error information the thread holds, and the probe drops it. Call this
// before the GetResults whose message is to be read, as both tests below do. Any answer but
// E_NOTIMPL counts, including the success code for no information present.
bool PlatformHasRestrictedErrorInformation() {
  ComPtr<IRestrictedErrorInfo> probe;
  return GetRestrictedErrorInfo(&probe) != E_NOTIMPL;
}

TEST(AcceptanceErrorMessage, ReachesTheApplicationThroughRestrictedErrorInformation) {
  if (!PlatformHasRestrictedErrorInformation()) {
    GTEST_SKIP() << "this platform (Wine 8) does not implement restricted error information: "
                    "GetRestrictedErrorInfo answers E_NOTIMPL";
  }
  const auto prepared = RefusedPreparation();
  boolean result = true;
  ASSERT_EQ(prepared->GetResults(&result), KeyLoadFailed);
  ComPtr<IRestrictedErrorInfo> info;
  ASSERT_EQ(GetRestrictedErrorInfo(&info), S_OK);
  // The message is expected in the third output, the restricted description, not in the general
  // description. The caller owns all three strings, and SysFreeString accepts null for those left
  // unset.
  BSTR description = nullptr, message = nullptr, capability = nullptr;
  HRESULT code = S_OK;
  ASSERT_EQ(info->GetErrorDetails(&description, &code, &message, &capability), S_OK);
  EXPECT_EQ(code, KeyLoadFailed);
  EXPECT_STREQ(message, UnsignedMessage);
  SysFreeString(description);
  SysFreeString(message);
  SysFreeString(capability);
}

// Counterpart of the test above, with the opposite condition: on a given platform one of the two
// runs and the other is skipped.
TEST(AcceptanceErrorMessage, ReachesTheApplicationThroughErrorInformationWhereRestrictedIsMissing) {
  if (PlatformHasRestrictedErrorInformation()) {
    GTEST_SKIP() << "the platform has restricted error information, which carries the message";
  }
  const auto prepared = RefusedPreparation();
  boolean result = true;
  ASSERT_EQ(prepared->GetResults(&result), KeyLoadFailed);
  ComPtr<IErrorInfo> info;
  // GetErrorInfo answers S_FALSE when the thread holds nothing, so the comparison with S_OK also
  // proves that GetResults left an error object.
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR message = nullptr;
  ASSERT_EQ(info->GetDescription(&message), S_OK);
  EXPECT_STREQ(message, UnsignedMessage);
  SysFreeString(message);
}

}  // namespace
}  // namespace application
