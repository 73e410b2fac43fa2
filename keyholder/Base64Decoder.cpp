#include "keyholder/Base64Decoder.h"

#include <array>
#include <cstdio>

#include "cipher/CipherPath.h"
#include "keyholder/Base64Runs.h"

namespace sorvane::keyholder {
namespace {

// Each character's class: a digit's value (0 to 63), padding, a line end, or
// a character outside all three.
constexpr std::uint8_t Pad = 64, LineEnd = 65, Invalid = 255;

constexpr std::array<std::uint8_t, 256> Classes = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(Invalid);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t value = 0; value < 64; ++value) table[static_cast<unsigned char>(alphabet[value])] = value;
  table['='] = Pad;
  table['\r'] = LineEnd;
  table['\n'] = LineEnd;
  return table;
}();

std::uint8_t ClassOf(char c) { return Classes[static_cast<unsigned char>(c)]; }

// One character as a user can read it in a message: printable ASCII as
// itself, in quotes so that a blank shows, and any other byte as \xNN.
std::string Shown(char character) {
  const auto value = static_cast<unsigned char>(character);
  if (value >= 0x20 && value < 0x7F) return std::string("'") + character + "'";
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "'\\x%02X'", value);
  return escaped;
}

std::string Describe(const char* reason, std::optional<std::uint64_t> offset, char character) {
  std::string text = std::string("Base64 text has ") + reason;
  if (offset) text += " at offset " + std::to_string(*offset) + ": " + Shown(character);
  return text;
}

}  // namespace

Base64Error::Base64Error(const char* reason, std::optional<std::uint64_t> offset, char character)
    : KeyHolderError(Describe(reason, offset, character)), reason_(reason), offset_(offset) {}

Base64RunsFunction ChooseBase64Runs() noexcept {
#if defined(SORVANE_HAVE_BASE64_VECTOR_PATH)
  if (Avx512PathAvailable() && !PortablePathForced() && !Avx2PathForced()) return avx512::DecodeBase64Runs;
#endif
  return nullptr;
}

std::size_t Base64Decoder::Decode(const char* text, std::size_t size, std::uint8_t* out) {
  std::uint8_t* const start = out;
  std::size_t at = 0;
  while (at < size) {
    // Whole runs at a time while the text is plain digits between groups.
    if (runs_ != nullptr && filled_ == 0 && !paddedGroupRead_ && !fault_ && size - at >= 64) {
      const std::size_t decoded = runs_(text + at, size - at, out);
      at += decoded;
      out += decoded / 4 * 3;
      offset_ += decoded;
      significant_ += decoded;
      if (at == size) break;
    }
    // A run that is not plain digits, or the tail, a character at a time.
    const std::size_t end = std::min(size, at + 64);
    for (; at < end; ++at) out += DecodeCharacter(text[at], out);
  }
  return static_cast<std::size_t>(out - start);
}

std::size_t Base64Decoder::DecodeCharacter(char c, std::uint8_t* out) {
  const std::uint64_t offset = offset_++;
  const std::uint8_t kind = ClassOf(c);
  if (kind == LineEnd) return 0;
  if (kind == Invalid) throw Base64Error("an invalid character", offset, c);
  ++significant_;
  if (fault_) return 0;  // only the characters outside the alphabet and the length are left to check
  if (paddedGroupRead_) {
    // The padded group was not the last: its first "=" is misplaced.
    fault_ = Fault{"padding before its end", firstPad_.offset, '='};
    return 0;
  }
  if (kind == Pad) {
    if (padding_++ == 0) {
      firstPad_ = {"", offset, c};
      beforePad_ = filled_;
    }
    group_ <<= 6;
  } else {
    if (padding_ != 0 && !afterPad_) afterPad_ = Fault{"a character after its padding", offset, c};
    group_ = group_ << 6 | kind;
    lastDigit_ = {"", offset, c};
  }
  return ++filled_ == 4 ? CompleteGroup(out) : 0;
}

std::size_t Base64Decoder::CompleteGroup(std::uint8_t* out) {
  const std::uint32_t group = group_;
  const unsigned padding = padding_;
  group_ = 0;
  filled_ = 0;
  padding_ = 0;
  if (padding == 0) {
    out[0] = static_cast<std::uint8_t>(group >> 16);
    out[1] = static_cast<std::uint8_t>(group >> 8);
    out[2] = static_cast<std::uint8_t>(group);
    return 3;
  }
  // A padded group ends the text, or else is a fault; as the last group, its
  // own faults in the order they stand.
  paddedGroupRead_ = true;
  if (beforePad_ < 2) {
    lastGroupFault_ = Fault{"padding before its end", firstPad_.offset, '='};
  } else if (afterPad_) {
    lastGroupFault_ = afterPad_;
  } else if ((padding == 2 && (group & 0xFFFF) != 0) || (padding == 1 && (group & 0xFF) != 0)) {
    lastGroupFault_ = Fault{"padding bits that are not zero", lastDigit_.offset, lastDigit_.character};
  }
  afterPad_.reset();
  if (lastGroupFault_) return 0;
  out[0] = static_cast<std::uint8_t>(group >> 16);
  if (padding == 1) out[1] = static_cast<std::uint8_t>(group >> 8);
  return 3 - padding;
}

void Base64Decoder::Finish() const {
  if (significant_ % 4 != 0) throw Base64Error("a length that is not a multiple of four characters", std::nullopt, 0);
  if (const std::optional<Fault>& fault = fault_ ? fault_ : lastGroupFault_) {
    throw Base64Error(fault->reason, fault->offset, fault->character);
  }
}

}  // namespace sorvane::keyholder
