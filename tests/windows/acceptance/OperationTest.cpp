// The asynchronous operations as an application sees them: results, status,
// completion handlers, cancellation, and the library's lifetime.
#include <gtest/gtest.h>

#include "Application.h"

namespace application {
namespace {

TEST(AcceptanceOperation, PrepareAndEncryptYieldTrueAndTheBase64Text) {
  const auto sorvane = NewSorvane();
  ComPtr<Foundation::IAsyncOperation<boolean>> prepared;
  ASSERT_EQ(sorvane->PrepareAsync(PlatformBuffer(ReadFile(DataPath(L"identity.table"))).Get(), &prepared), S_OK);
  ASSERT_EQ(Wait(prepared.Get()), Completed);
  boolean ok = false;
  EXPECT_EQ(prepared->GetResults(&ok), S_OK);
  EXPECT_TRUE(ok);
  EXPECT_EQ(prepared->GetResults(&ok), S_OK);  // true can be read again
  EXPECT_TRUE(ok);

  ComPtr<Foundation::IAsyncOperation<HSTRING>> encrypted;
  ASSERT_EQ(sorvane->EncryptAsync(WrittenBuffer(RandomBytes(100, 1)).Get(), &encrypted), S_OK);
  ASSERT_EQ(Wait(encrypted.Get()), Completed);
  HString text;
  EXPECT_EQ(encrypted->GetResults(text.GetAddressOf()), S_OK);
  EXPECT_EQ(WindowsGetStringLen(text.Get()), 136u);  // 4 * ceil(100 / 3)
  HString again;
  EXPECT_EQ(encrypted->GetResults(again.GetAddressOf()), S_OK);
  EXPECT_EQ(again.Get(), nullptr);  // the text went to the first caller
}

TEST(AcceptanceOperation, OperationsAreTheRuntimesAsynchronousOperations) {
  const auto sorvane = PreparedSorvane();
  ComPtr<Foundation::IAsyncOperation<HSTRING>> encrypted;
  ASSERT_EQ(sorvane->EncryptAsync(PlatformBuffer(RandomBytes(16, 2)).Get(), &encrypted), S_OK);
  HString name;
  ASSERT_EQ(encrypted->GetRuntimeClassName(name.GetAddressOf()), S_OK);
  EXPECT_EQ(Text(name.Get()), L"Windows.Foundation.IAsyncOperation`1<String>");
  ComPtr<IAsyncInfo> info;
  ASSERT_EQ(encrypted.As(&info), S_OK);
  UINT32 id = 0;
  EXPECT_EQ(info->get_Id(&id), S_OK);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(Wait(encrypted.Get()), Completed);
}

// A handler assigned while the operation runs is called once, on the thread
// that ends it; GetResults before the end fails.
TEST(AcceptanceOperation, HandlerAssignedBeforeTheEndRunsOnTheEndingThread) {
  const auto sorvane = NewSorvane();
  const auto table = Make<GatedBuffer>(ReadFile(DataPath(L"identity.table")));
  ComPtr<Foundation::IAsyncOperation<boolean>> prepared;
  ASSERT_EQ(sorvane->PrepareAsync(table.Get(), &prepared), S_OK);
  ASSERT_TRUE(table->WaitUntilReadOffThread());
  EXPECT_EQ(StatusOf(prepared.Get()), Started);
  boolean early = true;
  EXPECT_EQ(prepared->GetResults(&early), IllegalMethodCall);

  const auto completion = Make<Completion<boolean>>();
  ASSERT_EQ(prepared->put_Completed(completion.Get()), S_OK);
  table->Open();
  ASSERT_TRUE(completion->WaitForCall());
  EXPECT_EQ(completion->Status(), Completed);
  EXPECT_NE(completion->Thread(), GetCurrentThreadId());
  EXPECT_EQ(completion->Calls(), 1);
  boolean ok = false;
  EXPECT_EQ(prepared->GetResults(&ok), S_OK);
  EXPECT_TRUE(ok);
}

// A handler assigned after the end is called at once, on the assigning
// thread; a second handler is refused.
TEST(AcceptanceOperation, HandlerAssignedAfterTheEndRunsAtOnceAndASecondIsRefused) {
  const auto sorvane = NewSorvane();
  ComPtr<Foundation::IAsyncOperation<HSTRING>> encrypted;
  ASSERT_EQ(sorvane->EncryptAsync(PlatformBuffer(RandomBytes(16, 3)).Get(), &encrypted), S_OK);
  ASSERT_EQ(StatusOf(encrypted.Get()), Error);  // not prepared: ended before the call returned

  const auto late = Make<Completion<HSTRING>>();
  ASSERT_EQ(encrypted->put_Completed(late.Get()), S_OK);
  EXPECT_EQ(late->Calls(), 1);
  EXPECT_EQ(late->Thread(), GetCurrentThreadId());
  EXPECT_EQ(late->Status(), Error);

  const auto second = Make<Completion<HSTRING>>();
  EXPECT_EQ(encrypted->put_Completed(second.Get()), IllegalDelegateAssignment);
  EXPECT_EQ(second->Calls(), 0);
}

// A cancel request while the work runs ends the operation as Canceled with
// the cancellation error; the handler hears of it when the work ends.
TEST(AcceptanceOperation, CancelWhileStartedEndsAsCanceled) {
  const auto sorvane = PreparedSorvane();
  const auto data = Make<GatedBuffer>(RandomBytes(64, 4));
  ComPtr<Foundation::IAsyncOperation<HSTRING>> encrypted;
  ASSERT_EQ(sorvane->EncryptAsync(data.Get(), &encrypted), S_OK);
  ASSERT_TRUE(data->WaitUntilReadOffThread());
  const auto completion = Make<Completion<HSTRING>>();
  ASSERT_EQ(encrypted->put_Completed(completion.Get()), S_OK);

  ComPtr<IAsyncInfo> info;
  ASSERT_EQ(encrypted.As(&info), S_OK);
  ASSERT_EQ(info->Cancel(), S_OK);
  EXPECT_EQ(StatusOf(encrypted.Get()), Canceled);
  EXPECT_EQ(ErrorCodeOf(encrypted.Get()), Cancelled);
  HString text;
  EXPECT_EQ(encrypted->GetResults(text.GetAddressOf()), Cancelled);
  EXPECT_EQ(completion->Calls(), 0);

  data->Open();
  ASSERT_TRUE(completion->WaitForCall());
  EXPECT_EQ(completion->Status(), Canceled);
  EXPECT_EQ(info->Close(), S_OK);
}

// The error information of this thread's last failure may be a record of
// the component's (where the platform has none of its own), which keeps the
// library busy until the application drops it.
TEST(AcceptanceLifetime, TheLibraryMayUnloadOnlyWhenNothingOfItsLives) {
  NewSorvane();  // loads the library, if no test has yet
  DropErrorInformation();
  ASSERT_TRUE(ComponentBecomesUnloadable());
  {
    auto statics = SorvaneStatics();
    ASSERT_TRUE(statics);
    EXPECT_EQ(ComponentCanUnloadNow(), S_FALSE);  // a factory
    ComPtr<ABI::Ombrel::ISorvane> sorvane;
    ASSERT_EQ(statics->Create(&sorvane), S_OK);
    statics.Reset();
    EXPECT_EQ(ComponentCanUnloadNow(), S_FALSE);  // a cipher object
    ComPtr<Foundation::IAsyncOperation<HSTRING>> encrypted;
    ASSERT_EQ(sorvane->EncryptAsync(PlatformBuffer(RandomBytes(8, 5)).Get(), &encrypted), S_OK);
    sorvane.Reset();
    EXPECT_EQ(ComponentCanUnloadNow(), S_FALSE);  // an operation
  }
  DropErrorInformation();  // "not prepared", originated on this thread
  EXPECT_TRUE(ComponentBecomesUnloadable());
}

// Once loaded, the library stays mapped whatever its callers release: the
// pool's last release of one of its objects returns through its code.
TEST(AcceptanceLifetime, TheLibraryStaysMappedAfterEveryReferenceIsReleased) {
  NewSorvane();
  DropErrorInformation();
  ASSERT_TRUE(ComponentBecomesUnloadable());
  ASSERT_NE(ComponentModule(), nullptr);
  for (int release = 0; release < 8; ++release) FreeLibrary(ComponentModule());
  ASSERT_NE(ComponentModule(), nullptr);
  const auto sorvane = PreparedSorvane();
  ComPtr<Foundation::IAsyncOperation<HSTRING>> encrypted;
  ASSERT_EQ(sorvane->EncryptAsync(PlatformBuffer(RandomBytes(32, 6)).Get(), &encrypted), S_OK);
  EXPECT_EQ(Wait(encrypted.Get()), Completed);
}

}  // namespace
}  // namespace application
