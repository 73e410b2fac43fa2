#include "tablegen/TableEncryptionCheck.h"

#include <algorithm>

#include "cipher/CipherPath.h"
#include "cipher/CounterMode.h"
#include "cipher/SecureWipe.h"
#include "core/EncryptDataSource.h"
#include "core/NativeError.h"
#include "keyholder/LeaCtr.h"
#include "tablegen/TableVerification.h"
#include "tablegen/RandomSource.h"

namespace sorvane::tablegen {
namespace {

// Every way the cipher computes a message, each called directly; the AVX-512
// and AVX2 paths only where the processor has them.
constexpr CipherPath AllCipherPaths[] = {CipherPath::Avx512, CipherPath::Vector, CipherPath::Portable, CipherPath::Plain};

// Integer division turns the first differing byte into a block number counted from 0: with 16-byte
// blocks, byte 37 lies in block 2. If one buffer is merely shorter, the mismatch falls at its end.
std::string FirstWrongBlock(const std::string& path, const ByteVector& actual, const ByteVector& expected) {
  const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  const auto block = static_cast<std::size_t>(mismatch.first - actual.begin()) / BlockSize;
  return path + " gives a wrong block " + std::to_string(block);
}

// The table's first WorkingCopySize bytes with the counter encoded, as
// EncryptDataSource prepares them; wiped when it goes.
class WorkingCopy {
 public:
  explicit WorkingCopy(const ByteVector& table)
      : bytes_(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(WorkingCopySize)) {}
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;
  ~WorkingCopy() { SecureWipe(bytes_.data(), bytes_.size()); }

  // Writes the plain bytes first and encodes them in place, so each call starts afresh and one
  // copy can serve many counters. Encoding what an earlier call left would encode it twice.
  void SetCounter(const Block& plain) {
    std::copy(plain.begin(), plain.end(), bytes_.begin() + InitialCounterOffset);
    EncodeCounter(bytes_.data() + InitialCounterOffset, bytes_.data() + CounterEncodeMapsOffset);
  }
  const std::uint8_t* data() const { return bytes_.data(); }

 private:
  ByteVector bytes_;
};

std::optional<std::string> CheckOwnCounterRun(const ByteVector& table, const Key& key, RandomSource& random) {
  ByteVector message(CheckedMessageLength);
  random.Fill(message.data(), message.size());
  ByteVector expected(message.size());
  const ScopedWipe wipeExpected(expected);
  {
    RoundKeys roundKeys = LeaKeySchedule(key);
    const ScopedWipe wipeRoundKeys(roundKeys);
    keyholder::LeaCtr(roundKeys, table.data() + InitialCounterOffset).Apply(message.data(), expected.data(), message.size());
  }
  ByteVector actual;
  const ScopedWipe wipeActual(actual);
  try {
    actual = EncryptDataSource().Encrypt(table, message);
  } catch (const NativeError& e) {
    return std::string("the component's cipher refused the table: ") + e.what();
  }
  if (actual != expected) return FirstWrongBlock("the component's cipher", actual, expected);

  WorkingCopy workingCopy(table);
  workingCopy.SetCounter(InitialCounterOf(table));
  for (const CipherPath path : AllCipherPaths) {
    // The component's run above took one path already.
    if (path == ChooseCipherPath(message.size())) continue;
    if (!CipherPathAvailable(path)) continue;
    std::fill(actual.begin(), actual.end(), std::uint8_t{0});
    EncryptBlocksOn(path, workingCopy.data(), message.data(), message.size(), actual.data());
    if (actual != expected) {
      return FirstWrongBlock(std::string("the ") + CipherPathName(path) + " path", actual, expected);
    }
  }
  return std::nullopt;
}

// Compares keystream, not ciphertext: XORing the message back out of the output must leave the
// encrypted counter. Byte k = 20 is checked against byte 4 of expected block 1. With zero probes
// nothing is tried and no fault is reported.
std::optional<std::string> CheckProbes(const ByteVector& table, const Key& key, RandomSource& random,
                                       std::size_t probes) {
  constexpr std::size_t ProbeLength = 2 * BlockSize;
  WorkingCopy workingCopy(table);
  RoundKeys roundKeys = LeaKeySchedule(key);
  const ScopedWipe wipeRoundKeys(roundKeys);
  std::uint8_t message[ProbeLength];
  std::uint8_t actual[ProbeLength];
  Block expected[2];
  const ScopedWipe wipeActual(actual);
  const ScopedWipe wipeExpected(expected);
  for (std::size_t probe = 0; probe < probes; ++probe) {
    Block counter{};
    random.Fill(counter.data(), counter.size());
    // Half the probes end in a run of FF bytes of random length, so that the
    // increment decodes a random byte at every position.
    if (probe % 2 == 1) std::fill(counter.begin() + 1 + random.Below(BlockSize), counter.end(), std::uint8_t{0xFF});
    random.Fill(message, ProbeLength);
    // Must come before each run, as the copy still holds the previous probe's counter.
    workingCopy.SetCounter(counter);
    EncryptBlocksOn(CipherPath::Plain, workingCopy.data(), message, ProbeLength, actual);
    expected[0] = LeaEncryptBlock(roundKeys, counter);
    // Steps the plain counter for the second reference block, such as from a last byte of 41 to
    // 42, while the cipher has to reach the same value from its encoded counter.
    IncrementBigEndian(counter);
    expected[1] = LeaEncryptBlock(roundKeys, counter);
    for (std::size_t k = 0; k < ProbeLength; ++k) {
      if ((actual[k] ^ message[k]) != expected[k / BlockSize][k % BlockSize]) {
        return "the cipher gives a wrong block at probe " + std::to_string(probe);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FindEncryptionFault(const ByteVector& table, const Key& key, RandomSource& random,
                                               std::size_t probes) {
  // Has to come first: the steps below copy WorkingCopySize bytes from the table without looking
  // at its length.
  if (table.size() < WorkingCopySize) return "the table is shorter than the working copy";
  // Both checks draw from one source, so with a seeded one their order decides which counters the
  // probes get.
  if (auto fault = CheckOwnCounterRun(table, key, random)) return fault;
  return CheckProbes(table, key, random, probes);
}

}  // namespace sorvane::tablegen
