// Keys, tables and verification over the table maker, and whole-message
// decryption; the failures of the maker become the library's own.
#include <algorithm>
#include <stdexcept>

#include "cipher/SecureWipe.h"
#include "keyholder/LeaCtr.h"
#include "sorvane/keyholder/KeyHolder.h"
#include "tablegen/RandomSource.h"
#include "tablegen/TableMaker.h"
#include "tablegen/TableVerification.h"
#include "tablegen/TablegenError.h"

namespace sorvane::keyholder {
namespace {

// The key as the table maker takes it, wiped when it goes.
struct MakerKey {
  explicit MakerKey(const Key& key) { std::copy(key.bytes.begin(), key.bytes.end(), bytes.begin()); }
  ~MakerKey() { SecureWipeObject(bytes); }
  tablegen::Key bytes{};
};

// The bytes of `source`, wiped, in SecretBytes.
SecretBytes Moved(ByteVector& source) {
  // Copied first and wiped second; the vector keeps its length but its contents are gone, so the
  // caller must use only the result.
  SecretBytes bytes(source.size());
  std::copy(source.begin(), source.end(), bytes.data());
  SecureWipe(source.data(), source.size());
  return bytes;
}

}  // namespace

Key MakeKey() {
  Key key;
  try {
    // A failure throws before the return, so a partly filled key never reaches the caller.
    tablegen::SystemRandomSource().Fill(key.bytes.data(), key.bytes.size());
  } catch (const tablegen::RandomSourceError& e) {
    throw RandomSourceError(e.what());
  }
  return key;
}

SecretBytes MakeTable(const Key& key, const Counter& counter) {
  const MakerKey makerKey(key);
  try {
    ByteVector table = tablegen::MakeTable(makerKey.bytes, counter);
    return Moved(table);
  } catch (const tablegen::RandomSourceError& e) {
    // Caught ahead of TablegenError, so that a failing random source keeps its own type and
    // TableMakingError stands for the maker's other failures.
    throw RandomSourceError(e.what());
  } catch (const tablegen::TablegenError& e) {
    throw TableMakingError(e.what());
  }
}

Counter VerifyTable(const Key& key, std::span<const std::uint8_t> table) {
  const MakerKey makerKey(key);
  ByteVector copy(table.begin(), table.end());
  // Declared after the copy, so it is destroyed first, while the vector still has its storage, on
  // return and on a throw alike.
  const ScopedWipe wipeCopy(copy);
  try {
    tablegen::SystemRandomSource random;
    // Verification draws on a random source too, so even checking a good table can end in
    // RandomSourceError.
    return tablegen::VerifyTable(copy, makerKey.bytes, random);
  } catch (const tablegen::TableFormatError& e) {
    throw NotATableError(e.what());
  } catch (const tablegen::TableKeyMismatchError& e) {
    throw WrongKeyError(e.what());
  } catch (const tablegen::RandomSourceError& e) {
    throw RandomSourceError(e.what());
  }
}

SecretBytes Decrypt(const Key& key, const Counter& counter, std::string_view base64) {
  Decryptor decryptor(key, counter);
  SecretBytes plaintext(Decryptor::MaxOutput(base64.size()));
  // The buffer is sized for the largest output, and Update's count cuts it to what was written:
  // "TQ==" gives one byte.
  plaintext.Shrink(decryptor.Update(base64, plaintext.data()));
  // Must come before the return: a wrong length or bad padding shows only here, and the throw
  // drops the plaintext.
  decryptor.Finish();
  return plaintext;
}

SecretBytes Decrypt(const Key& key, std::span<const std::uint8_t> table, std::string_view base64) {
  // The table is verified before any text is decoded, so a bad table is reported ahead of bad
  // Base64.
  return Decrypt(key, VerifyTable(key, table), base64);
}

void DecryptBytes(const Key& key, const Counter& counter, std::span<const std::uint8_t> data,
                  std::span<std::uint8_t> out) {
  // Apply is given a single size for both buffers, so a shorter out would be overrun.
  if (out.size() != data.size()) throw std::invalid_argument("DecryptBytes: out must be as long as data");
  const MakerKey makerKey(key);
  tablegen::RoundKeys roundKeys = tablegen::LeaKeySchedule(makerKey.bytes);
  const ScopedWipe wipeRoundKeys(roundKeys);
  LeaCtr(roundKeys, counter.data()).Apply(data.data(), out.data(), data.size());
}

SecretBytes DecryptBytes(const Key& key, const Counter& counter, std::span<const std::uint8_t> data) {
  SecretBytes plaintext(data.size());
  // Raw bytes decrypt to the same number of bytes, so the buffer fits exactly and needs no Shrink.
  DecryptBytes(key, counter, data, std::span<std::uint8_t>(plaintext.data(), plaintext.size()));
  return plaintext;
}

SecretBytes DecryptBytes(const Key& key, std::span<const std::uint8_t> table, std::span<const std::uint8_t> data) {
  return DecryptBytes(key, VerifyTable(key, table), data);
}

}  // namespace sorvane::keyholder
