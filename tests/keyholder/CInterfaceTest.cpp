// The key holder's C interface through libsorvane-keyholder.so: results with
// their names and messages, outputs left empty on failure, the round trip of
// every form, and the decryptor's states.
#include "sorvane/keyholder.h"
#include "support/Base64Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One key and one table, made by the library before the first test, serve both tests of this
// fixture. They only read them, so neither test depends on the other having run; a test that needs
// a different key makes its own.
class KeyHolderCTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(sorvane_keyholder_make_key(key_), SORVANE_KEYHOLDER_OK);
    ASSERT_EQ(sorvane_keyholder_make_table(key_, counter_, &table_, &tableSize_), SORVANE_KEYHOLDER_OK);
  }
  // The library allocated the table, so the library's own free must release it. If making the key
  // or table failed, the pointer may still be null, which that function accepts.
  static void TearDownTestSuite() { sorvane_keyholder_free(table_); }

  static inline std::uint8_t key_[16];
  // The last four bytes, read big-endian, are two blocks from overflowing: block 0 uses ff ff ff
  // fe, block 1 ff ff ff ff, and block 2 carries into the byte before them, 0b becoming 0c. A
  // message of more than 32 bytes therefore tests the carry.
  static inline const std::uint8_t counter_[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xff, 0xff, 0xff, 0xfe};
  static inline std::uint8_t* table_ = nullptr;
  static inline std::size_t tableSize_ = 0;
};

TEST_F(KeyHolderCTest, EveryFormGivesTheDataBack) {
  // 5000 bytes are 312 whole blocks and 8 bytes over, so the data crosses the counter's carry and
  // ends in a partial block.
  const Bytes data(5000, 0x42);
  Bytes ciphertext(data.size());
  // Plain LEA-128-CTR is its own inverse: the bytes form encrypts too.
  ASSERT_EQ(sorvane_keyholder_decrypt_bytes(key_, counter_, data.data(), data.size(), ciphertext.data()),
            SORVANE_KEYHOLDER_OK);
  // Without this check, a cipher that merely copied its input would pass every comparison below.
  EXPECT_NE(ciphertext, data);
  const std::string text = sorvane::test::Base64Text(ciphertext);

  // Verification also returns the starting counter it finds in the table. The zeros here differ
  // from counter_, so the comparison fails if nothing is written.
  std::uint8_t counter[16] = {};
  ASSERT_EQ(sorvane_keyholder_verify(key_, table_, tableSize_, counter), SORVANE_KEYHOLDER_OK);
  EXPECT_EQ(std::memcmp(counter, counter_, 16), 0);
  // A successful call leaves the last message empty, not null.
  EXPECT_STREQ(sorvane_keyholder_last_message(), "");

  std::uint8_t* plaintext = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(sorvane_keyholder_decrypt(key_, counter_, text.data(), text.size(), &plaintext, &size),
            SORVANE_KEYHOLDER_OK);
  EXPECT_EQ(Bytes(plaintext, plaintext + size), data);
  // The buffer belongs to the caller and must be freed before the next call stores another pointer
  // in the same variable.
  sorvane_keyholder_free(plaintext);
  ASSERT_EQ(sorvane_keyholder_decrypt_with_table(key_, table_, tableSize_, text.data(), text.size(), &plaintext, &size),
            SORVANE_KEYHOLDER_OK);
  EXPECT_EQ(Bytes(plaintext, plaintext + size), data);
  sorvane_keyholder_free(plaintext);
  // Input and output are the same buffer here, so the call must not overwrite ciphertext it has
  // yet to read.
  Bytes inPlace = ciphertext;
  ASSERT_EQ(sorvane_keyholder_decrypt_bytes_with_table(key_, table_, tableSize_, inPlace.data(), inPlace.size(),
                                                       inPlace.data()),
            SORVANE_KEYHOLDER_OK);
  EXPECT_EQ(inPlace, data);

  sorvane_keyholder_decryptor* decryptor = nullptr;
  ASSERT_EQ(sorvane_keyholder_decryptor_new_with_table(key_, table_, tableSize_, &decryptor), SORVANE_KEYHOLDER_OK);
  Bytes out;
  // 333 is one more than a multiple of four, so pieces end inside Base64 groups and the decryptor
  // has to carry the unfinished group into the next update.
  for (std::size_t at = 0; at < text.size(); at += 333) {
    const std::size_t piece = std::min<std::size_t>(333, text.size() - at);
    // Each piece gets room for the most it can produce; only the first `written` bytes are output.
    Bytes buffer(SORVANE_KEYHOLDER_MAX_OUTPUT(piece));
    std::size_t written = 0;
    ASSERT_EQ(sorvane_keyholder_decryptor_update(decryptor, text.data() + at, piece, buffer.data(), &written),
              SORVANE_KEYHOLDER_OK);
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written));
  }
  // Only finish can tell that the text has ended, so it is what confirms that no group was left
  // incomplete.
  EXPECT_EQ(sorvane_keyholder_decryptor_finish(decryptor), SORVANE_KEYHOLDER_OK);
  EXPECT_EQ(out, data);
  sorvane_keyholder_decryptor_free(decryptor);
}

TEST_F(KeyHolderCTest, FailuresHaveTheirResultAMessageAndEmptyOutputs) {
  std::uint8_t other[16];
  ASSERT_EQ(sorvane_keyholder_make_key(other), SORVANE_KEYHOLDER_OK);
  // Values that are neither null nor zero show that the failing call itself clears both outputs.
  // The made-up pointer must never reach the free function.
  std::uint8_t* plaintext = reinterpret_cast<std::uint8_t*>(1);
  std::size_t size = 99;
  EXPECT_EQ(sorvane_keyholder_decrypt_with_table(other, table_, tableSize_, "Zm9v", 4, &plaintext, &size),
            SORVANE_KEYHOLDER_E_WRONG_KEY);
  EXPECT_EQ(plaintext, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_NE(std::string(sorvane_keyholder_last_message()).find("does not compute LEA-128-CTR"), std::string::npos);

  std::uint8_t counter[16];
  // The key is right here, but 1000 bytes are only the beginning of the table, so the result is
  // about the table and not the key.
  EXPECT_EQ(sorvane_keyholder_verify(key_, table_, 1000, counter), SORVANE_KEYHOLDER_E_NOT_A_TABLE);
  EXPECT_EQ(sorvane_keyholder_decrypt(key_, counter_, "Zm9v\n*", 6, &plaintext, &size), SORVANE_KEYHOLDER_E_BASE64);
  // The offset counts every character of the text, including the line end the decoder skips: Z, m,
  // 9, v and the newline are 0 to 4, so the star is 5.
  EXPECT_STREQ(sorvane_keyholder_last_message(), "Base64 text has an invalid character at offset 5: '*'");
  EXPECT_EQ(sorvane_keyholder_verify(nullptr, table_, tableSize_, counter), SORVANE_KEYHOLDER_E_ARGUMENT);
  EXPECT_STREQ(sorvane_keyholder_last_message(), "key is null");
  EXPECT_EQ(sorvane_keyholder_decrypt(key_, counter_, "Zm9v", 4, nullptr, &size), SORVANE_KEYHOLDER_E_ARGUMENT);

  sorvane_keyholder_decryptor* decryptor = nullptr;
  ASSERT_EQ(sorvane_keyholder_decryptor_new(key_, counter_, &decryptor), SORVANE_KEYHOLDER_OK);
  std::uint8_t out[16];
  std::size_t written = 0;
  // Update accepts this group although a digit follows its padding, and the fault comes out at
  // finish. A caller can't take the text as sound until finish has succeeded.
  EXPECT_EQ(sorvane_keyholder_decryptor_update(decryptor, "Zm=v", 4, out, &written), SORVANE_KEYHOLDER_OK);
  EXPECT_EQ(sorvane_keyholder_decryptor_finish(decryptor), SORVANE_KEYHOLDER_E_BASE64);
  // A failed finish ends the decryptor: even sound text is now refused with the state error, and
  // freeing it is all that remains.
  EXPECT_EQ(sorvane_keyholder_decryptor_update(decryptor, "Zm9v", 4, out, &written), SORVANE_KEYHOLDER_E_STATE);
  sorvane_keyholder_decryptor_free(decryptor);
  sorvane_keyholder_decryptor_free(nullptr);
  sorvane_keyholder_free(nullptr);
}

TEST(KeyHolderCNames, EveryResultHasItsNameAndOthersAreUnknown) {
  // The list is kept by hand, so a result added to the header is tested only once it is added here
  // too.
  const std::pair<sorvane_keyholder_result, const char*> names[] = {
      {SORVANE_KEYHOLDER_OK, "SORVANE_KEYHOLDER_OK"},
      {SORVANE_KEYHOLDER_E_ARGUMENT, "SORVANE_KEYHOLDER_E_ARGUMENT"},
      {SORVANE_KEYHOLDER_E_OUT_OF_MEMORY, "SORVANE_KEYHOLDER_E_OUT_OF_MEMORY"},
      {SORVANE_KEYHOLDER_E_RANDOM_SOURCE, "SORVANE_KEYHOLDER_E_RANDOM_SOURCE"},
      {SORVANE_KEYHOLDER_E_TABLE_MAKING, "SORVANE_KEYHOLDER_E_TABLE_MAKING"},
      {SORVANE_KEYHOLDER_E_NOT_A_TABLE, "SORVANE_KEYHOLDER_E_NOT_A_TABLE"},
      {SORVANE_KEYHOLDER_E_WRONG_KEY, "SORVANE_KEYHOLDER_E_WRONG_KEY"},
      {SORVANE_KEYHOLDER_E_BASE64, "SORVANE_KEYHOLDER_E_BASE64"},
      {SORVANE_KEYHOLDER_E_STATE, "SORVANE_KEYHOLDER_E_STATE"},
      {SORVANE_KEYHOLDER_E_FAIL, "SORVANE_KEYHOLDER_E_FAIL"},
  };
  for (const auto& [code, name] : names) EXPECT_STREQ(sorvane_keyholder_result_name(code), name);
  EXPECT_STREQ(sorvane_keyholder_result_name(static_cast<sorvane_keyholder_result>(-10)), "unknown");
  EXPECT_STREQ(sorvane_keyholder_version(), "0.1.0");
}

}  // namespace
