// The decoder of Base64 in pieces against the runtime's decoder of whole
// texts: on sound texts and on texts with every kind of fault, cut into
// pieces anywhere, it must accept the same texts with the same bytes and
// refuse the others with the same fault at the same offset; on the scalar
// path and on each vector form of the runs.
#include "keyholder/Base64Decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cipher/CipherPath.h"
#include "keyholder/Base64Runs.h"
#include "ombrel/runtime/Base64Decode.h"
#include "support/Base64Text.h"

namespace sorvane::keyholder {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct RunsCase {
  const char* name;
  Base64RunsFunction runs;
  bool native;  // needs the processor's AVX-512 VBMI
};

const RunsCase kRuns[] = {
    {"Scalar", nullptr, false},
    {"Avx512OnSimde", avx512_simde::DecodeBase64Runs, false},
    {"Avx512", avx512::DecodeBase64Runs, true},
};

void PrintTo(const RunsCase& c, std::ostream* os) { *os << c.name; }

// What a decoder made of a text: the bytes, or the fault's reason and offset.
struct Outcome {
  bool accepted;
  Bytes bytes;
  std::string reason;
  std::optional<std::uint64_t> offset;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  if (o.accepted) return os << "accepted, " << o.bytes.size() << " bytes";
  return os << "refused: " << o.reason << " at " << (o.offset ? std::to_string(*o.offset) : "no offset");
}

Outcome Whole(const std::string& text) {
  Bytes bytes;
  ombrel::base64_error error;
  if (ombrel::decode_base64(text, bytes, error)) return {true, bytes, "", std::nullopt};
  return {false, {}, error.reason,
          error.offset == ombrel::base64_error::no_offset ? std::nullopt : std::optional<std::uint64_t>(error.offset)};
}

Outcome InPieces(const std::string& text, Base64RunsFunction runs, std::mt19937& rng) {
  Base64Decoder decoder(runs);
  Bytes bytes;
  try {
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t piece = std::min<std::size_t>(text.size() - at, 1 + rng() % (rng() % 2 ? 7 : 300));
      const std::size_t before = bytes.size();
      bytes.resize(before + Base64Decoder::MaxDecodedSize(piece));
      bytes.resize(before + decoder.Decode(text.data() + at, piece, bytes.data() + before));
      at += piece;
    }
    decoder.Finish();
  } catch (const Base64Error& e) {
    return {false, {}, e.Reason(), e.Offset()};
  }
  return {true, bytes, "", std::nullopt};
}

class Base64DecoderTest : public ::testing::TestWithParam<RunsCase> {
 protected:
  void SetUp() override {
    if (GetParam().native && !Avx512PathAvailable()) {
      GTEST_SKIP() << "this processor lacks AVX-512 VBMI; the runs' SIMDe build is tested instead";
    }
  }
};

// A fault of one kind put into a sound text at a random place.
std::string Damaged(std::string text, int kind, std::mt19937& rng) {
  const std::size_t at = text.empty() ? 0 : rng() % text.size();
  switch (kind) {
    case 0:  // line ends anywhere: still sound
      for (int k = 0; k < 5; ++k) text.insert(rng() % (text.size() + 1), rng() % 2 ? "\n" : "\r\n");
      break;
    case 1:
      text.insert(at, 1, "=*- \t\x80\xff\0"[rng() % 8]);
      break;
    case 2:
      if (!text.empty()) text[at] = '=';
      break;
    case 3:
      if (!text.empty()) text.erase(at, 1);
      break;
    case 4:  // a second message after the first
      text += text.substr(0, 4 + 4 * (rng() % 3));
      break;
    case 5:  // padding bits: the digit before the padding changed
      if (text.size() >= 4 && text.back() == '=') {
        const std::size_t digit = text.find('=') - 1;
        text[digit] = "BCDEFGHwxyz"[rng() % 11];
      }
      break;
    case 6:  // a digit after padding
      if (text.size() >= 4 && text.back() == '=') text.back() = 'Q';
      break;
  }
  return text;
}

TEST_P(Base64DecoderTest, AgreesWithTheWholeTextDecoderOnSoundAndDamagedTexts) {
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 3000; ++trial) {
    // Lengths around the 64-character runs, and past several of them.
    const std::size_t length = trial % 3 == 0 ? rng() % 8 : rng() % (trial % 3 == 1 ? 100 : 700);
    Bytes data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const std::string text = Damaged(sorvane::test::Base64Text(data), trial % 7, rng);
    const Outcome expected = Whole(text);
    ASSERT_EQ(InPieces(text, GetParam().runs, rng), expected) << testing::PrintToString(text);
    if (trial % 7 == 0) {
      EXPECT_TRUE(expected.accepted && expected.bytes == data);
    }
  }
}

TEST_P(Base64DecoderTest, NamesTheFaultAndItsCharacter) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string run(128, 'A');  // long enough for the vector runs to take part
  const Case cases[] = {
      {run + "AAAA AAAA", "Base64 text has an invalid character at offset 132: ' '"},
      {run + "\xC3\xA9", "Base64 text has an invalid character at offset 128: '\\xC3'"},
      {"Zg==\nZg==" + std::string(" "), "Base64 text has an invalid character at offset 9: ' '"},
      {run + "Zm9v\nYh==", "Base64 text has padding bits that are not zero at offset 134: 'h'"},
      {"Zg==\n" + run, "Base64 text has padding before its end at offset 2: '='"},
      {run + "Zm=v", "Base64 text has a character after its padding at offset 131: 'v'"},
      {run + "Zm9vY", "Base64 text has a length that is not a multiple of four characters"},
  };
  for (const Case& c : cases) {
    Base64Decoder decoder(GetParam().runs);
    Bytes out(Base64Decoder::MaxDecodedSize(c.text.size()));
    try {
      decoder.Decode(c.text.data(), c.text.size(), out.data());
      decoder.Finish();
      ADD_FAILURE() << "accepted " << testing::PrintToString(c.text);
    } catch (const Base64Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Base64DecoderTest, ::testing::ValuesIn(kRuns),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace sorvane::keyholder
