/*
 * Checks the message text and the catch behaviour of the error kinds listed in Kinds(). Case wraps
 * each kind's throw and catch in functions, so plain loops can pair every listed kind with every
 * other. A kind left out of that list is not tested by those loops.
 */
#include "core/NativeError.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace sorvane {
namespace {

struct KindCase {
  std::string prefix;
  std::function<void(const std::string&)> raise;
  std::function<bool(const std::function<void()>&)> caughtAsOwnKind;
};

// Kind is known only at compile time, so the two lambdas carry it into a KindCase that can sit in
// a vector.
template <typename Kind>
KindCase Case(const std::string& prefix) {
  return {prefix, [](const std::string& detail) { throw Kind(detail); },
          [](const std::function<void()>& f) {
            try {
              f();
            } catch (const Kind&) {
              return true;
            } catch (...) {
            }
            // Reached when f throws something else and also when it throws nothing.
            return false;
          }};
}

std::vector<KindCase> Kinds() {
  return {Case<NativeInvalidArgumentError>("NativeInvalidArgumentError: "),
          Case<NativeTableReadError>("NativeTableReadError: "), Case<NativeEncryptError>("NativeEncryptError: "),
          Case<NativeEncryptMemoryError>("NativeEncryptMemoryError: "),
          Case<NativeEncryptInitError>("NativeEncryptInitError: ")};
}

TEST(NativeError, MessageIsPrefixThenDetailAndEmptyDetailLeavesPrefix) {
  for (const KindCase& kind : Kinds()) {
    for (const std::string detail : {"", "table is empty", "multi\nline \xC3\xA9"}) {
      try {
        kind.raise(detail);
        FAIL() << "nothing thrown";
      } catch (const NativeError& e) {
        EXPECT_EQ(std::string(e.what()), kind.prefix + detail);
      }
    }
  }
}

TEST(NativeError, EachKindIsCaughtByBaseAndStdExceptionButNoSibling) {
  const std::vector<KindCase> kinds = Kinds();
  for (std::size_t thrown = 0; thrown < kinds.size(); ++thrown) {
    const auto raise = [&] { kinds[thrown].raise("x"); };
    for (std::size_t handler = 0; handler < kinds.size(); ++handler) {
      // Only equal indices may match: thrown kind 1 must pass by handlers 0, 2, 3 and 4.
      EXPECT_EQ(kinds[handler].caughtAsOwnKind(raise), thrown == handler) << thrown << " by " << handler;
    }
    EXPECT_THROW(raise(), NativeError);
    EXPECT_THROW(raise(), std::exception);
  }
}

TEST(NativeError, CopyKeepsItsTextAfterTheOriginalIsGone) {
  auto original = std::make_unique<NativeTableReadError>("gone soon");
  const NativeTableReadError copy(*original);
  // Destroys the original first, so a copy that pointed into its text would be left dangling.
  original.reset();
  EXPECT_STREQ(copy.what(), "NativeTableReadError: gone soon");
}

}  // namespace
}  // namespace sorvane
