// A maker table with patches chosen by the input goes through the core's
// intake and cipher: LoadKey, GetKey, Encrypt. Checked on every input:
// - LoadKey accepts exactly the tables that carry the signature, and a kept
//   table comes back unchanged from both LoadKey and GetKey;
// - Encrypt refuses a table shorter than the cipher reads and empty data;
// - what Encrypt gives is what the plain path gives, and so are the portable
//   path and, where the processor has them, the AVX2 and AVX-512 paths
//   (which long data reaches);
// - when no patch touched a byte the cipher reads, the ciphertext is the
//   reference LEA-128-CTR of the table's key and counter.
//
// Input: length mode, length delta, signature mode, index of a signature byte
// to spoil (its top bit asks for long data, bits 4 to 6 all set for longer
// data still), patch count, then per patch region, 24-bit offset and value;
// the rest (at most MaxData bytes) is the data, or the pattern of long data.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "cipher/Avx512Blocks.h"
#include "cipher/CipherPath.h"
#include "cipher/CounterMode.h"
#include "cipher/TableLayout.h"
#include "core/EncryptDataSource.h"
#include "core/KeyDataSource.h"
#include "core/NativeError.h"
#include "core/TableSignature.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTables.h"
#include "tablegen/ReferenceLea.h"
#include "tablegen/SignaturePlacement.h"

namespace {

using sorvane::ByteVector;
using sorvane::fuzz::FuzzInput;

// Short data keeps inputs fast: a group of the portable path and a tail. An
// input can ask for its data repeated to a group of the vector paths and
// more, or, less often, to a whole batch of the AVX-512 path's groups and
// more, so that a second batch follows the first.
constexpr std::size_t MaxData = 160;
constexpr std::size_t VectorGroup = 1024;
constexpr std::size_t WideBatch = sorvane::WideBatchGroups * sorvane::WideGroupSize;
constexpr std::size_t MaxPatches = 8;

[[noreturn]] void Fail() { __builtin_trap(); }

// The candidate table, patched in place and restored after each input, so
// that no input pays for a fresh copy of the base table.
class Candidate {
 public:
  explicit Candidate(const ByteVector& base) : base_(base), bytes_(base) {}

  ByteVector& Bytes() { return bytes_; }

  void Resize(std::size_t length) {
    const std::size_t old = bytes_.size();
    bytes_.resize(length, 0);
    if (length > old && old < base_.size()) {
      std::memcpy(bytes_.data() + old, base_.data() + old, std::min(length, base_.size()) - old);
    }
  }

  void Set(std::size_t offset, std::uint8_t value) {
    undo_.emplace_back(offset, bytes_[offset]);
    bytes_[offset] = value;
  }

  void Restore() {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) bytes_[it->first] = it->second;
    undo_.clear();
  }

 private:
  const ByteVector& base_;
  ByteVector bytes_;
  std::vector<std::pair<std::size_t, std::uint8_t>> undo_;
};

std::size_t ChooseLength(std::uint8_t mode, std::int8_t delta, std::size_t makerLength) {
  const auto near = [delta](std::size_t at) { return static_cast<std::size_t>(static_cast<long>(at) + delta); };
  switch (mode % 6) {
    case 0: return makerLength;
    case 1: return near(makerLength);
    case 2: return sorvane::WorkingCopySize;
    case 3: return near(sorvane::WorkingCopySize);
    case 4: return sorvane::WorkingCopySize - 1;
    default: return 1 + static_cast<std::uint8_t>(delta) % 64;  // tiny tables
  }
}

// Where a patch lands: anywhere, the block maps, a carry nibble of the chain
// area, the word maps to the unused bytes, or the counter decode maps.
std::size_t PatchOffset(std::uint8_t region, std::uint32_t offset, std::size_t length) {
  std::size_t at;
  switch (region % 5) {
    case 0: at = offset; break;
    case 1: at = offset % (sorvane::SumTablesOffset); break;
    case 2: at = sorvane::ChainAreaOffset + offset % (2 * sorvane::ChainRegionSize); break;
    case 3: at = sorvane::WordMapAreaOffset + offset % (sorvane::WorkingCopySize - sorvane::WordMapAreaOffset); break;
    default: at = sorvane::CounterDecodeMapsOffset + offset % sorvane::BlockMapsSize; break;
  }
  return at % length;
}

std::uint8_t PatchValue(std::uint8_t region, std::uint8_t value, std::uint8_t old) {
  // In the chain area the input chooses the carry nibble and keeps the output nibble.
  if (region % 5 == 2) return static_cast<std::uint8_t>((value & 0xF0u) | (old & 0x0Fu));
  return value;
}

bool CarriesSignature(const ByteVector& table) {
  const auto positions = sorvane::ComputeSignaturePositions(static_cast<std::uint32_t>(table.size()),
                                                            sorvane::TableSignatureParameters);
  for (std::size_t k = 0; k < sorvane::SignatureLength; ++k) {
    if (table[positions[k]] != sorvane::ExpectedSignature[k]) return false;
  }
  return true;
}

// Every other path over the table's first WorkingCopySize bytes equals
// `expected`, which Encrypt gave on the path it chose.
void CheckPaths(const ByteVector& table, std::span<const std::uint8_t> data, const ByteVector& expected) {
  static std::vector<std::uint8_t> workingCopy(sorvane::WorkingCopySize);
  std::memcpy(workingCopy.data(), table.data(), sorvane::WorkingCopySize);
  sorvane::EncodeCounter(workingCopy.data() + sorvane::InitialCounterOffset,
                         workingCopy.data() + sorvane::CounterEncodeMapsOffset);
  ByteVector out(data.size());
  for (sorvane::CipherPath path : {sorvane::CipherPath::Plain, sorvane::CipherPath::Portable,
                                   sorvane::CipherPath::Vector, sorvane::CipherPath::Avx512}) {
    if (!sorvane::CipherPathAvailable(path)) continue;
    if (path == sorvane::ChooseCipherPath(data.size())) continue;
    sorvane::EncryptBlocksOn(path, workingCopy.data(), data.data(), data.size(), out.data());
    if (out != expected) Fail();
  }
}

void Check(const ByteVector& candidate, bool onlyUnreadPatched, std::span<const std::uint8_t> data) {
  const auto& base = sorvane::fuzz::FirstFuzzTable();
  sorvane::KeyDataSource keys;
  const bool signedTable = CarriesSignature(candidate);
  try {
    if (keys.LoadKey(candidate) != candidate) Fail();
    if (!signedTable) Fail();
  } catch (const sorvane::NativeTableReadError&) {
    if (signedTable) Fail();
    try {
      keys.GetKey();
      Fail();
    } catch (const sorvane::NativeTableReadError&) {
    }
    return;
  }

  const ByteVector table = keys.GetKey();
  if (table != candidate) Fail();
  const ByteVector dataBytes(data.begin(), data.end());
  ByteVector ciphertext;
  try {
    ciphertext = sorvane::EncryptDataSource().Encrypt(table, dataBytes);
  } catch (const sorvane::NativeInvalidArgumentError&) {
    if (table.size() >= sorvane::WorkingCopySize) Fail();
    return;
  } catch (const sorvane::NativeEncryptError&) {
    if (!data.empty()) Fail();
    return;
  }
  if (table.size() < sorvane::WorkingCopySize || data.empty()) Fail();
  if (ciphertext.size() != data.size()) Fail();
  CheckPaths(table, data, ciphertext);
  if (onlyUnreadPatched && ciphertext != sorvane::tablegen::ReferenceCtrEncrypt(base.key, base.counter, dataBytes)) {
    Fail();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  static Candidate candidate(sorvane::fuzz::FirstFuzzTable().table);
  const std::size_t makerLength = sorvane::fuzz::FirstFuzzTable().table.size();
  FuzzInput in(input, size);

  const std::uint8_t lengthMode = in.Byte();
  const auto delta = static_cast<std::int8_t>(in.Byte());
  const std::uint8_t signatureMode = in.Byte() % 3;  // 0 placed, 1 placed and one byte spoiled, 2 left alone
  const std::uint8_t spoilAndLength = in.Byte();
  const std::uint8_t spoiled = spoilAndLength % sorvane::SignatureLength;
  const bool longData = (spoilAndLength & 0x80) != 0;
  const bool wholeBatch = (spoilAndLength & 0x70) == 0x70;
  const std::size_t patches = in.Byte() % (MaxPatches + 1);

  const std::size_t length = ChooseLength(lengthMode, delta, makerLength);
  candidate.Resize(length);
  ByteVector& bytes = candidate.Bytes();
  bool onlyUnreadPatched = true;
  for (std::size_t i = 0; i < patches; ++i) {
    const std::uint8_t region = in.Byte();
    const std::size_t at = PatchOffset(region, in.Uint24(), length);
    const std::uint8_t value = PatchValue(region, in.Byte(), bytes[at]);
    if (value != bytes[at] && !sorvane::tablegen::IsUnreadByte(at)) onlyUnreadPatched = false;
    candidate.Set(at, value);
  }
  if (signatureMode != 2) {
    const auto positions =
        sorvane::ComputeSignaturePositions(static_cast<std::uint32_t>(length), sorvane::TableSignatureParameters);
    for (std::size_t k = 0; k < sorvane::SignatureLength; ++k) {
      if (bytes[positions[k]] != sorvane::ExpectedSignature[k] && !sorvane::tablegen::IsUnreadByte(positions[k])) {
        onlyUnreadPatched = false;
      }
      candidate.Set(positions[k], sorvane::ExpectedSignature[k]);
    }
    if (signatureMode == 1) candidate.Set(positions[spoiled], static_cast<std::uint8_t>(~sorvane::ExpectedSignature[spoiled]));
  }

  const auto data = in.Rest(MaxData);
  if (longData && !data.empty()) {
    static std::vector<std::uint8_t> repeated;
    repeated.resize((wholeBatch ? WideBatch : VectorGroup) + data.size());
    for (std::size_t i = 0; i < repeated.size(); ++i) repeated[i] = data[i % data.size()];
    Check(bytes, onlyUnreadPatched, repeated);
  } else {
    Check(bytes, onlyUnreadPatched, data);
  }
  candidate.Restore();
  return 0;
}
