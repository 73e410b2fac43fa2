/*
 * Checks how failures pass between C++ exceptions and result codes. AbiMethod turns whatever is
 * thrown into a code, and CallerSees turns that code back into an exception, as two sides of a
 * binary interface would. The code is the return value, while the message travels beside it in
 * error information kept per thread. Tests that depend on that state therefore first clear it or
 * set it themselves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "ombrel/runtime/HResultError.h"

namespace {

using namespace ombrel;

// An ABI method: whatever it throws leaves as a code.
hresult AbiMethod(const std::function<void()>& body) noexcept {
  try {
    body();
    return hr::ok;
  } catch (...) {
    // to_hresult gets no argument and learns of the exception from the one being handled, so it
    // must be called inside the catch block.
    return to_hresult();
  }
}

// A caller on the far side of that method.
hresult_error CallerSees(const std::function<void()>& body) {
  try {
    // Both halves run on one thread, which is what lets check_hresult find the message the method
    // left behind.
    check_hresult(AbiMethod(body));
  } catch (const hresult_error& error) {
    return error;
  }
  // FAIL() returns without a value and cannot be used in a function that returns one, so the
  // failure is recorded and a dummy error is returned.
  ADD_FAILURE() << "no failure crossed";
  return hresult_error(hr::ok);
}

TEST(RuntimeErrors, ConstructionOriginatesOnTheConstructingThread) {
  // With the slot cleared, a record found below can only come from the constructor.
  set_error_info(nullptr);
  const hresult_error error(make_hresult(0x80040203), hstring(u"Failed to load table: x"));
  com_ptr<IRestrictedErrorInfo> current;
  take_error_info(current.put());
  ASSERT_TRUE(current);
  EXPECT_EQ(current.get(), error.error_info());

  std::thread([] {
    com_ptr<IRestrictedErrorInfo> other;
    take_error_info(other.put());
    EXPECT_FALSE(other);  // another thread's information is its own
  }).join();
}

// A thread that ends with error information releases it, whether the
// record was originated there or set from elsewhere.
TEST(RuntimeErrors, AThreadReleasesItsErrorInformationWhenItEnds) {
  IRestrictedErrorInfo* originated = nullptr;
  // An ASSERT inside the lambda leaves just the lambda, so the pointer is checked again after the
  // join.
  std::thread([&] { ASSERT_EQ(originate_error(hr::canceled, nullptr, &originated), hr::ok); }).join();
  ASSERT_NE(originated, nullptr);
  EXPECT_EQ(originated->Release(), 0u);  // the ended thread holds no reference

  IRestrictedErrorInfo* set = nullptr;
  ASSERT_EQ(create_error_info(hr::fail, nullptr, &set), hr::ok);
  // Setting gives the thread a reference besides the test's own; once the thread has ended, the
  // Release below must drop the last one.
  std::thread([&] { set_error_info(set); }).join();
  EXPECT_EQ(set->Release(), 0u);
}

TEST(RuntimeErrors, CodeAndMessageCrossAnAbiMethod) {
  const hresult_error seen = CallerSees([] { throw hresult_error(make_hresult(0x80040202), hstring(u"Invalid argument error: data is empty")); });
  EXPECT_EQ(seen.code(), make_hresult(0x80040202));
  EXPECT_EQ(seen.message(), std::u16string_view(u"Invalid argument error: data is empty"));
}

TEST(RuntimeErrors, ACopySharesTheErrorInformation) {
  const hresult_error error(hr::fail, hstring(u"shared"));
  const hresult_error copy = error;  // NOLINT
  EXPECT_EQ(copy.error_info(), error.error_info());
  EXPECT_EQ(copy.message(), std::u16string_view(u"shared"));
}

// What is thrown and what the far side should see. The name becomes part of the test name, so it
// must be unique and made of letters, digits or underscores.
struct StandardCase {
  const char* name;
  std::function<void()> thrower;
  hresult code;
  std::u16string message;
};

void PrintTo(const StandardCase& kind, std::ostream* out) { *out << kind.name; }

class RuntimeStandardExceptions : public testing::TestWithParam<StandardCase> {};

TEST_P(RuntimeStandardExceptions, TranslateAtAnAbiExit) {
  const auto& param = GetParam();
  // For this code check_hresult throws std::bad_alloc, which CallerSees does not catch, so the
  // case is checked directly.
  if (param.code == hr::out_of_memory) {
    set_error_info(nullptr);
    EXPECT_EQ(AbiMethod(param.thrower), hr::out_of_memory);
    EXPECT_THROW(check_hresult(hr::out_of_memory), std::bad_alloc);
    return;
  }
  const hresult_error seen = CallerSees(param.thrower);
  EXPECT_EQ(seen.code(), param.code);
  EXPECT_EQ(seen.message(), std::u16string_view(param.message));
}

// what() is read as UTF-8: the bytes C3 A9 become the single unit U+00E9. A thrown int has no
// text, so it yields the general failure with an empty message.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RuntimeStandardExceptions,
    testing::Values(StandardCase{"OutOfMemory", [] { throw std::bad_alloc(); }, hr::out_of_memory, u""},
                    StandardCase{"InvalidArgument", [] { throw std::invalid_argument("bad"); }, hr::invalid_argument, u"bad"},
                    StandardCase{"OutOfRange", [] { throw std::out_of_range("far"); }, hr::bounds, u"far"},
                    StandardCase{"OtherStandard", [] { throw std::runtime_error("caf\xC3\xA9"); }, hr::fail, u"caf\u00E9"},
                    StandardCase{"NotAnException", [] { throw 42; }, hr::fail, u""}),
    [](const testing::TestParamInfo<StandardCase>& param) { return param.param.name; });

TEST(RuntimeErrors, StaleInformationOfAnotherCodeIsNotTaken) {
  // The temporary dies at the end of this statement, but its record stays current. Its code
  // differs from the one checked next, so its message must not be attached to that error.
  hresult_error(make_hresult(0x80040201), hstring(u"stale"));  // left current on this thread
  try {
    check_hresult(make_hresult(0x80070005));
    FAIL();
  } catch (const hresult_error& error) {
    EXPECT_EQ(error.code(), make_hresult(0x80070005));
    EXPECT_TRUE(error.message().empty());
  }
}

TEST(RuntimeErrors, SuccessCodesDoNotThrow) {
  EXPECT_NO_THROW(check_hresult(hr::ok));
  // A success code other than ok must pass too: the check asks whether the code is a failure, not
  // whether it equals ok.
  EXPECT_NO_THROW(check_hresult(hr::false_));
}

}  // namespace
