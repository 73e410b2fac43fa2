#include "tablegen/TableMaker.h"

#include "cipher/SecureWipe.h"
#include "core/EncryptDataSource.h"
#include "core/KeyDataSource.h"
#include "core/NativeError.h"
#include "core/TableSignature.h"
#include "tablegen/RandomSource.h"
#include "tablegen/TableBuilder.h"
#include "tablegen/TableEncodings.h"
#include "tablegen/TablegenError.h"

namespace sorvane::tablegen {
namespace {

constexpr std::size_t CheckedBlocks = 2;

ByteVector BuildRandomTable(const Key& key, const Block& initialCounter, RandomSource& random) {
  const EncodingsPtr encodings = RandomEncodings(random);
  return BuildTable(key, initialCounter, *encodings, &random);
}

}  // namespace

ByteVector MakeTable(const Key& key, const Block& initialCounter, const TableOptions& options) {
  ByteVector table;
  if (options.encodings == TableOptions::Encodings::Identity) {
    table = BuildTable(key, initialCounter, *IdentityEncodings(), nullptr);
  } else if (options.seed) {
    SeededRandomSource random(*options.seed);
    table = BuildRandomTable(key, initialCounter, random);
  } else {
    SystemRandomSource random;
    table = BuildRandomTable(key, initialCounter, random);
  }
  try {
    CheckTable(table, key, initialCounter);
  } catch (...) {
    SecureWipe(table.data(), table.size());
    throw;
  }
  return table;
}

void CheckTable(const ByteVector& table, const Key& key, const Block& initialCounter) {
  if (table.empty() || table.size() > KeyDataSource::MaxTableLength) {
    throw TableSelfCheckError("the table's length is outside what the component accepts");
  }
  if (!VerifyTableSignature(table.data(), static_cast<std::uint32_t>(table.size()))) {
    throw TableSelfCheckError("the table does not carry the integrity signature");
  }
  // Zero data: the ciphertext is the keystream itself.
  const ByteVector zeros(CheckedBlocks * BlockSize, 0);
  ByteVector expected = ReferenceCtrEncrypt(key, initialCounter, zeros);
  const ScopedWipe wipeExpected(expected);
  ByteVector actual;
  const ScopedWipe wipeActual(actual);
  try {
    actual = EncryptDataSource().Encrypt(table, zeros);
  } catch (const NativeError&) {
    throw TableSelfCheckError("the component refused the table");
  }
  if (actual != expected) throw TableSelfCheckError("the table does not compute LEA-128-CTR under its key");
}

}  // namespace sorvane::tablegen
