// What the headers tell a user about one table and one result, held against
// the code: one keystream per table, the first table kept, a text taken once.
#include <gtest/gtest.h>

#include "Support.h"
#include "tablegen/TableMaker.h"

namespace capi_test {
namespace {

// `b` must be at least as long as `a`, whose length sets the result's.
Bytes Xor(const Bytes& a, const Bytes& b) {
  Bytes out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
  return out;
}

TEST(CInterfaceOneTable, EveryEncryptionStartsFromTheInitialCounterSoTwoMessagesShareAKeystream) {
  const Cipher cipher = NewCipher();
  ASSERT_EQ(Prepare(cipher.get(), TestTable()), Outcome{});
  const Bytes first = RandomBytes(100, 21);
  const Bytes second = RandomBytes(100, 22);
  const Bytes firstCiphertext = DecodeBase64(Encrypt(cipher.get(), first).text);
  // The second message goes through the asynchronous call, so that both ways of encrypting are
  // held to the same starting counter.
  const AsyncCall later = EncryptAsync(cipher.get(), second);
  ASSERT_TRUE(later.completed);
  const Bytes secondCiphertext = DecodeBase64(later.completed->text);
  ASSERT_EQ(secondCiphertext.size(), second.size());
  // The shared keystream cancels out, since (a ^ k) ^ (b ^ k) = a ^ b: 0x41 and 0x42 under 0x10
  // become 0x51 and 0x52, and both pairs differ by 0x03.
  EXPECT_EQ(Xor(firstCiphertext, secondCiphertext), Xor(first, second));
  EXPECT_EQ(DecodeBase64(Encrypt(cipher.get(), first).text), firstCiphertext) << "the same message again";
}

TEST(CInterfaceOneTable, ASecondPrepareWithAnotherTableSucceedsAndKeepsTheFirst) {
  sorvane::tablegen::Key otherKey = TestKey();
  // One flipped bit (the first byte 0x0f becomes 0x8f) makes another key, whose table would give
  // other ciphertext than that of TestKey().
  otherKey[0] ^= 0x80;
  const Bytes otherTable = sorvane::tablegen::MakeTable(otherKey, TestCounter(), {.seed = 14});
  const Cipher cipher = NewCipher();
  ASSERT_EQ(Prepare(cipher.get(), TestTable()), Outcome{});
  EXPECT_EQ(Prepare(cipher.get(), otherTable), Outcome{});
  const AsyncCall prepared = PrepareAsync(cipher.get(), otherTable);
  EXPECT_EQ(prepared.started, 0u);
  EXPECT_EQ(prepared.completed, Outcome{});
  const Bytes data = RandomBytes(40, 23);
  // Both later preparations report success, so only the ciphertext tells which table is in use: it
  // must match the reference for TestKey().
  EXPECT_EQ(DecodeBase64(Encrypt(cipher.get(), data).text), ReferenceCiphertext(data));
}

// The projection's operations: a text result goes to the first that takes it.
TEST(ProjectionResults, TheTextGoesToTheFirstTakeALaterTakeGivesTheEmptyString) {
  static const auto library = ombrel::component_library::load(SORVANE_LIBRARY_PATH);
  const Ombrel::Sorvane sorvane = Ombrel::Sorvane::Create(library);
  const auto prepared = sorvane.PrepareAsync(TestTable());
  ASSERT_TRUE(prepared.get());
  EXPECT_TRUE(prepared.results()) << "a yes is not taken";
  const Bytes data = RandomBytes(30, 24);
  const auto operation = sorvane.EncryptAsync(data);
  const ombrel::hstring first = operation.get();
  EXPECT_EQ(DecodeBase64(ombrel::to_string(first.view())), ReferenceCiphertext(data));
  // The get() above has already taken the text, so this second take finds it empty; the test rests
  // on the order of these calls.
  EXPECT_TRUE(operation.results().view().empty());
  try {
    operation.get();
    ADD_FAILURE() << "a second wait gave a result";
  } catch (const ombrel::hresult_error& e) {
    EXPECT_EQ(static_cast<std::uint32_t>(e.code()), 0x80000018u) << "a second completion handler";
  }
}

}  // namespace
}  // namespace capi_test
