// Writes the seed corpus of every fuzz target into DIR/<target>/. The seeds
// for tables are chosen from the maker's own table: carries of every value
// placed on bytes it reads, map entries of 16 and more, counter decode maps
// that no longer invert the encode maps, patches of bytes it never reads.
//
//   MakeSeedCorpora DIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cipher/TableLayout.h"
#include "fuzz/FuzzTables.h"
#include "tablegen/ReferenceLea.h"
#include "tablegen/SignaturePlacement.h"

namespace {

using Bytes = sorvane::ByteVector;
namespace fs = std::filesystem;

class Corpus {
 public:
  Corpus(const fs::path& root, const std::string& target) : dir_(root / target) { fs::create_directories(dir_); }
  void Add(const Bytes& seed) {
    std::ofstream out(dir_ / ("seed-" + std::to_string(count_++)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
  void Add(const std::string& seed) { Add(Bytes(seed.begin(), seed.end())); }

 private:
  fs::path dir_;
  int count_ = 0;
};

Bytes Pattern(std::size_t length, std::uint8_t start) {
  Bytes data(length);
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(start + 37 * i);
  return data;
}

struct Patch {
  std::uint8_t region;
  std::uint32_t offset;
  std::uint8_t value;
};

// The intake target's layout: length mode and delta, signature mode and the
// byte to spoil (with the long-data bits), patches, then the data.
Bytes IntakeSeed(std::uint8_t lengthMode, std::int8_t delta, std::uint8_t signatureMode,
                 const std::vector<Patch>& patches, const Bytes& data, std::uint8_t spoilAndLength = 3) {
  Bytes seed{lengthMode, static_cast<std::uint8_t>(delta), signatureMode, spoilAndLength,
             static_cast<std::uint8_t>(patches.size())};
  for (const Patch& p : patches) {
    seed.insert(seed.end(), {p.region, static_cast<std::uint8_t>(p.offset), static_cast<std::uint8_t>(p.offset >> 8),
                             static_cast<std::uint8_t>(p.offset >> 16), p.value});
  }
  seed.insert(seed.end(), data.begin(), data.end());
  return seed;
}

void IntakeSeeds(Corpus& corpus) {
  const Bytes& table = sorvane::fuzz::FirstFuzzTable().table;
  // Well-formed, every length mode, every signature mode, data around the
  // block and group boundaries.
  for (std::size_t length : {1u, 15u, 16u, 17u, 127u, 128u, 129u, 300u}) corpus.Add(IntakeSeed(0, 0, 0, {}, Pattern(length, 1)));
  for (std::uint8_t mode = 0; mode < 6; ++mode) {
    for (std::uint8_t signature = 0; signature < 3; ++signature) {
      corpus.Add(IntakeSeed(mode, static_cast<std::int8_t>(mode * 7 - 20), signature, {}, Pattern(40, mode)));
    }
  }
  corpus.Add(IntakeSeed(0, 0, 0, {}, {}));  // empty data
  // Long data: a group of the vector paths and more, and a whole batch of the
  // AVX-512 path's groups and more.
  for (std::uint8_t spoilAndLength : {0x83, 0xF3}) corpus.Add(IntakeSeed(0, 0, 0, {}, Pattern(77, 12), spoilAndLength));

  // Carries of every value on a first byte of a sum table that the maker wrote
  // with carry 1, and on a rotate-table byte (always carry 0 from the maker).
  std::size_t carryOne = sorvane::SumTablesOffset + sorvane::StepTableSize;  // step 1 of slot 0, word 0
  while ((table[carryOne] >> 4) % 4 != 1) carryOne += 2;
  for (unsigned carry = 0; carry < 16; ++carry) {
    const auto value = static_cast<std::uint8_t>(carry << 4);
    const auto inArea = static_cast<std::uint32_t>(carryOne - sorvane::ChainAreaOffset);
    const auto rotate = static_cast<std::uint32_t>(sorvane::RotateTablesOffset - sorvane::ChainAreaOffset + 2 * 77);
    corpus.Add(IntakeSeed(0, 0, 0, {{2, inArea, value}}, Pattern(48, 3)));
    corpus.Add(IntakeSeed(0, 0, 0, {{2, rotate, value}}, Pattern(130, 4)));
  }
  // Map entries of 16 and more: keystream decode maps (read whole), the
  // word-3 decode maps (an index into the shared map and beyond).
  for (std::uint8_t value : {0x10, 0x7F, 0xFF}) {
    corpus.Add(IntakeSeed(0, 0, 0, {{1, static_cast<std::uint32_t>(sorvane::KeystreamDecodeMapsOffset + 5), value}},
                          Pattern(32, 5)));
    corpus.Add(IntakeSeed(0, 0, 0, {{3, 3, value}}, Pattern(64, 6)));
    corpus.Add(IntakeSeed(0, 0, 0, {{1, static_cast<std::uint32_t>(sorvane::OutputEncodeMapsOffset + 17), value}},
                          Pattern(20, 7)));
  }
  // Counter decode maps that no longer invert the encode maps, on the low
  // bytes that the increment reaches first.
  for (std::uint32_t entry : {0u, 7u, 15u}) {
    const std::uint32_t at = 31 * 16 + entry;
    corpus.Add(IntakeSeed(0, 0, 0, {{4, at, static_cast<std::uint8_t>(table[sorvane::CounterDecodeMapsOffset + at] ^ 1)}},
                          Pattern(200, 8)));
  }
  // A round key and the initial counter.
  corpus.Add(IntakeSeed(0, 0, 0, {{3, 272 + 5, 0x42}}, Pattern(33, 9)));
  corpus.Add(IntakeSeed(0, 0, 0, {{3, 632 + 15, 0xFF}}, Pattern(33, 10)));
  // Bytes the maker's tables never read: the result stays the reference.
  std::vector<Patch> unread;
  for (std::uint32_t at = sorvane::SumTablesOffset; unread.size() < 8; at += 4099) {
    if (sorvane::tablegen::IsUnreadByte(at)) unread.push_back({0, at, static_cast<std::uint8_t>(at)});
  }
  corpus.Add(IntakeSeed(0, 0, 0, unread, Pattern(150, 11)));
}

// The ABI driver's steps: opcode, slot, then the step's own bytes.
void AbiSeeds(Corpus& corpus) {
  const Bytes data = Pattern(64, 12);
  auto encrypt = [&data](std::uint8_t slot, std::uint8_t length) {
    Bytes step{3, slot, length};
    step.insert(step.end(), data.begin(), data.begin() + length % 65);
    return step;
  };
  auto join = [](std::initializer_list<Bytes> steps) {
    Bytes seed;
    for (const Bytes& step : steps) seed.insert(seed.end(), step.begin(), step.end());
    return seed;
  };
  // Prepare with each kind of table (0 A, 1 B, 2 short, 3 refused, 4 empty,
  // 5 null, 6 a Length that cannot be read), wait, then encrypt and wait.
  for (std::uint8_t kind = 0; kind < 7; ++kind) {
    corpus.Add(join({{0, 0}, {2, 0, kind}, {8, 0}, encrypt(0, 0x80 | 20), {8, 1}}));
  }
  corpus.Add(join({{0, 0}, encrypt(0, 0x80 | 16), {8, 0}}));                          // not prepared
  corpus.Add(join({{0, 0}, {2, 0, 0}, {8, 0}, encrypt(0, 0x80), {8, 1}}));            // empty data
  corpus.Add(join({{0, 0}, {2, 0, 0}, {8, 0}, encrypt(0, 0xFF), {8, 1}}));            // null data
  corpus.Add(join({{0, 0}, {2, 0, 0}, {8, 0}, encrypt(0, 0xFE), {8, 1}}));            // unmeasurable data
  corpus.Add(join({{0, 0}, {2, 0, 7}, {4, 0}, {6, 0}, {6, 0}, {8, 0}, {5, 0}}));      // cancel, two handlers, close
  corpus.Add(join({{0, 0}, {2, 0, 0}, {7, 0}, {8, 0}, {7, 0}, {9, 0}}));              // results early and late
  corpus.Add(join({{0, 0}, {0, 1}, {2, 0, 0}, {2, 1, 1}, {8, 0}, {8, 1}, encrypt(0, 0x80 | 30), encrypt(1, 0x80 | 30),
                   {8, 2}, {8, 3}}));                                                   // two objects, two tables
  corpus.Add(join({{0, 0}, {2, 0, 0}, {2, 0, 1}, {8, 0}, {8, 1}, encrypt(0, 0x80 | 9), {8, 2}}));  // second table ignored
  corpus.Add(join({{0, 0}, {2, 0, 0}, {1, 0}, {8, 0}, {12, 0}}));                    // released while working
  corpus.Add(join({{10, 0}, {11, 0, 0}, {11, 0, 1}, {11, 0, 2}, {11, 0, 3}, {12, 0}}));  // activation and names
}

void Base64Seeds(Corpus& corpus) {
  const auto& made = sorvane::fuzz::FirstFuzzTable();
  for (std::size_t length : {0u, 1u, 2u, 3u, 16u, 17u, 100u}) {
    corpus.Add(sorvane::tablegen::ReferenceCtrEncrypt(made.key, made.counter, Pattern(length, 13)));
  }
  for (const char* text : {"QUJD", "QUI=", "QQ==", "QR==", "QUJD\n", "QUJD \r\n", "QU=D", "Q===", "QUJ", "QUJD====",
                           "Q\nJD", "-_-_"}) {
    corpus.Add(std::string(text));
  }
}

// A byte that picks the pieces, then a text: short ones of each fault, and
// long ones for the vector runs, sound, wrapped and with a fault at the end.
void Base64PiecesSeeds(Corpus& corpus) {
  const std::string run(256, 'Q');
  for (char cut : {'\x01', '\x07', '\x40'}) {
    for (const std::string& text : {std::string("QUJD"), std::string("QUI="), std::string("QR=="), std::string("QU=D"),
                                    std::string("QQ==QUJD"), std::string("QUJ\n"), run, run + "QQ==",
                                    run.substr(0, 76) + "\r\n" + run, run + "*", run + "Q"}) {
      corpus.Add(std::string(1, cut) + text);
    }
  }
}

void Utf8Seeds(Corpus& corpus) {
  for (const char* text : {"NativeTableReadError: cipher table does not carry the expected signature",
                           "NativeInvalidArgumentError: cipher table is empty", "caf\xC3\xA9", "\xE2\x82\xAC",
                           "\xF0\x9F\x98\x80", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                           "\xF0\x9F\x98", "\xE2\x82", "\x80\xBF", "\xFE\xFF", "a\xF1\x80\x80\xE1\x80\xC2z"}) {
    corpus.Add(std::string(text));
  }
  corpus.Add(Bytes{'a', 0, 0xC3, 0xA9});  // a NUL ends the component's message
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: MakeSeedCorpora DIR\n");
    return 2;
  }
  const fs::path root(argv[1]);
  Corpus intake(root, "IntakeCipherFuzz");
  IntakeSeeds(intake);
  Corpus abi(root, "AbiDriverFuzz");
  AbiSeeds(abi);
  Corpus base64(root, "Base64Fuzz");
  Base64Seeds(base64);
  Corpus pieces(root, "Base64PiecesFuzz");
  Base64PiecesSeeds(pieces);
  Corpus utf8(root, "Utf8Fuzz");
  Utf8Seeds(utf8);
  return 0;
}
