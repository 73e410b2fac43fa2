/*
 * Checks how a failure travels as an exception, as a code and as an exception again. A thrown
 * error becomes an hresult at a noexcept boundary, and check_hresult() on the far side turns the
 * code back into an hresult_error. The code has no room for the message, which crosses in error
 * information kept per thread, so both halves of a crossing run on one thread here. AbiMethod and
 * CallerSees form that round trip, and the first parameterised suite sends several kinds of
 * exception through it. The second reads errors as a caller that knows only std::exception would.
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
    // to_hresult() gets no argument and works from the exception being handled, so it has to be
    // called inside this handler. An exception that got past the handler would end the process, as
    // the function is noexcept.
    return to_hresult();
  }
}

// A caller on the far side of that method.
hresult_error CallerSees(const std::function<void()>& body) {
  try {
    check_hresult(AbiMethod(body));
  } catch (const hresult_error& error) {
    return error;
  }
  // Reached when AbiMethod returned a code that check_hresult() lets pass. FAIL() returns without
  // a value and cannot be used in a function that returns one, so the failure is only recorded and
  // a placeholder goes back.
  ADD_FAILURE() << "no failure crossed";
  return hresult_error(hr::ok);
}

TEST(RuntimeErrors, ConstructionOriginatesOnTheConstructingThread) {
  // Clears what an earlier test may have left on this thread, so that the record found below can
  // only come from the constructor.
  set_error_info(nullptr);
  const hresult_error error(make_hresult(0x80040203), hstring(u"Failed to load table: x"));
  com_ptr<IRestrictedErrorInfo> current;
  take_error_info(current.put());
  ASSERT_TRUE(current);
  // The pointers are compared, not the contents: the error holds the very record that is current
  // on the thread.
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
  // The out parameter gives this test a reference of its own, beside the one held by the thread.
  // join() returns after the thread's thread_local objects are destroyed, so Release() below drops
  // the last reference and returns 0.
  std::thread([&] { ASSERT_EQ(originate_error(hr::canceled, nullptr, &originated), hr::ok); }).join();
  ASSERT_NE(originated, nullptr);
  EXPECT_EQ(originated->Release(), 0u);  // the ended thread holds no reference

  IRestrictedErrorInfo* set = nullptr;
  ASSERT_EQ(create_error_info(hr::fail, nullptr, &set), hr::ok);
  std::thread([&] { set_error_info(set); }).join();
  EXPECT_EQ(set->Release(), 0u);
}

TEST(RuntimeErrors, CodeAndMessageCrossAnAbiMethod) {
  const hresult_error seen = CallerSees([] { throw hresult_error(make_hresult(0x80040202), hstring(u"Invalid argument error: data is empty")); });
  EXPECT_EQ(seen.code(), make_hresult(0x80040202));
  EXPECT_EQ(seen.message(), std::u16string_view(u"Invalid argument error: data is empty"));
}

// Equal pointers show that a copy refers to the same record and does not build a second one.
TEST(RuntimeErrors, ACopySharesTheErrorInformation) {
  const hresult_error error(hr::fail, hstring(u"shared"));
  const hresult_error copy = error;  // NOLINT
  EXPECT_EQ(copy.error_info(), error.error_info());
  EXPECT_EQ(copy.message(), std::u16string_view(u"shared"));
}

// One thrown value with the code and message it must arrive as. The name becomes part of the
// test's name, so it must be unique and made of letters and digits.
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
  // This code comes back from check_hresult() as std::bad_alloc, which is no hresult_error.
  // CallerSees would let it through, so the two halves of the crossing are checked apart and the
  // case's message is not read.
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

// The narrow text of a standard exception is read as UTF-8: the bytes C3 A9 become the single unit
// U+00E9, so five bytes arrive as four units. A thrown int has no text at all and gives hr::fail
// with an empty message.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RuntimeStandardExceptions,
    testing::Values(StandardCase{"OutOfMemory", [] { throw std::bad_alloc(); }, hr::out_of_memory, u""},
                    StandardCase{"InvalidArgument", [] { throw std::invalid_argument("bad"); }, hr::invalid_argument, u"bad"},
                    StandardCase{"OutOfRange", [] { throw std::out_of_range("far"); }, hr::bounds, u"far"},
                    StandardCase{"OtherStandard", [] { throw std::runtime_error("caf\xC3\xA9"); }, hr::fail, u"caf\u00E9"},
                    StandardCase{"NotAnException", [] { throw 42; }, hr::fail, u""}),
    [](const testing::TestParamInfo<StandardCase>& param) { return param.param.name; });

// The record left behind is for 0x80040201 while the code checked is 0x80070005. Taking the record
// without comparing codes would give the new error the message "stale".
TEST(RuntimeErrors, StaleInformationOfAnotherCodeIsNotTaken) {
  hresult_error(make_hresult(0x80040201), hstring(u"stale"));  // left current on this thread
  try {
    check_hresult(make_hresult(0x80070005));
    FAIL();
  } catch (const hresult_error& error) {
    EXPECT_EQ(error.code(), make_hresult(0x80070005));
    EXPECT_TRUE(error.message().empty());
  }
}

// One error and the text what() must give for it: 0x, eight upper-case hex digits, then a space
// and the message if there is one.
struct WhatCase {
  const char* name;
  std::function<void()> thrower;  // throws an hresult_error, made one way or another
  hresult code;
  const char* message;  // UTF-8
  const char* what;
};

void PrintTo(const WhatCase& kind, std::ostream* out) { *out << kind.name; }

class RuntimeErrorsAsStandardExceptions : public testing::TestWithParam<WhatCase> {};

// A caller that knows only the standard library catches the error and reads
// its code and message in UTF-8; code() and message() stay as they were.
TEST_P(RuntimeErrorsAsStandardExceptions, WhatHoldsTheCodeAndTheMessage) {
  try {
    GetParam().thrower();
    FAIL() << "nothing was thrown";
  } catch (const std::exception& caught) {
    EXPECT_STREQ(caught.what(), GetParam().what);
    // Caught through the base class, so the cast both proves the real type and gives access to
    // code() and message(). The assertion must come before the first use of the pointer.
    const auto* error = dynamic_cast<const hresult_error*>(&caught);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), GetParam().code);
    EXPECT_EQ(to_string(error->message().view()), GetParam().message);
    const hresult_error copy = *error;  // NOLINT
    EXPECT_STREQ(copy.what(), GetParam().what);
  }
}

// The code is padded to eight digits, so 0xA reads 0x0000000A, and an empty message leaves no
// trailing space. U+1F512 takes two UTF-16 units and four UTF-8 bytes, so its case fails if
// surrogates are converted one by one.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RuntimeErrorsAsStandardExceptions,
    testing::Values(
        WhatCase{"Originated",
                 [] { throw hresult_error(make_hresult(0x80040203), hstring(u"Failed to load table: x")); },
                 make_hresult(0x80040203), "Failed to load table: x", "0x80040203 Failed to load table: x"},
        WhatCase{"LowCodeKeepsItsZeros", [] { throw hresult_error(make_hresult(0x0000000A), hstring(u"a")); },
                 make_hresult(0x0000000A), "a", "0x0000000A a"},
        WhatCase{"NoMessage", [] { throw hresult_error(make_hresult(0x8000000E)); }, make_hresult(0x8000000E), "",
                 "0x8000000E"},
        WhatCase{"NonAsciiMessageInUtf8", [] { throw hresult_error(hr::fail, hstring(u"caf\u00E9 \U0001F512")); },
                 hr::fail, "caf\xC3\xA9 \xF0\x9F\x94\x92", "0x80004005 caf\xC3\xA9 \xF0\x9F\x94\x92"},
        WhatCase{"AcrossAnAbiMethod", [] { check_hresult(AbiMethod([] { throw std::invalid_argument("bad"); })); },
                 hr::invalid_argument, "bad", "0x80070057 bad"},
        WhatCase{"StaleInformationNotTaken",
                 [] {
                   // The temporary is gone at the end of this statement, but its record stays
                   // current on the thread.
                   hresult_error(make_hresult(0x80040201), hstring(u"stale"));
                   check_hresult(make_hresult(0x80070005));
                 },
                 make_hresult(0x80070005), "", "0x80070005"}),
    [](const testing::TestParamInfo<WhatCase>& param) { return param.param.name; });

// An error that nobody catches ends the process with its code and message on
// standard error, where before it showed neither.
TEST(RuntimeErrorsDeathTest, AnUncaughtErrorShowsItsCodeAndMessage) {
  // Past a thread's function nothing catches it: the process terminates.
  EXPECT_DEATH(std::thread([] { throw hresult_error(make_hresult(0x80040201), hstring(u"Sorvane is not prepared")); }).join(),
               "0x80040201 Sorvane is not prepared");
}

// hr::false_ is a success code different from hr::ok, so a check for anything other than hr::ok
// would wrongly throw here.
TEST(RuntimeErrors, SuccessCodesDoNotThrow) {
  EXPECT_NO_THROW(check_hresult(hr::ok));
  EXPECT_NO_THROW(check_hresult(hr::false_));
}

}  // namespace
