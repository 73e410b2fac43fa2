// An independent LEA-128-CTR, from a well-kept library, against both our
// reference and the table-driven cipher under random encodings.
#include <gtest/gtest.h>

#include <cryptopp/lea.h>
#include <cryptopp/modes.h>

#include <random>

#include "core/EncryptDataSource.h"
#include "tablegen/ReferenceLea.h"
#include "tablegen/TableMaker.h"

namespace sorvane {
namespace {

ByteVector IndependentCtr(const tablegen::Key& key, const tablegen::Block& counter, const ByteVector& data) {
  CryptoPP::CTR_Mode<CryptoPP::LEA>::Encryption ctr;
  ctr.SetKeyWithIV(key.data(), key.size(), counter.data(), counter.size());
  ByteVector out(data.size());
  ctr.ProcessData(out.data(), data.data(), data.size());
  return out;
}

TEST(IndependentLea, ReferenceAndTableDrivenCipherAgreeWithIt) {
  std::mt19937_64 rng(42);
  auto fill = [&](auto& bytes) {
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  };
  EncryptDataSource source;
  for (int n = 0; n < 8; ++n) {
    tablegen::Key key;
    tablegen::Block counter;
    fill(key);
    fill(counter);
    if (n == 0) counter.fill(0xFF);  // wraps to zero after the first block
    ByteVector data(1 + rng() % 1500);
    fill(data);
    const ByteVector expected = IndependentCtr(key, counter, data);
    EXPECT_EQ(tablegen::ReferenceCtrEncrypt(key, counter, data), expected) << n;
    tablegen::TableOptions options;
    options.seed = rng();
    EXPECT_EQ(source.Encrypt(tablegen::MakeTable(key, counter, options), data), expected) << n;
  }
}

}  // namespace
}  // namespace sorvane
