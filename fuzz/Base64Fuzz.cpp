// Base64 both ways against a reference that works bit by bit.
// - The input as bytes: the runtime's encoder (what the component's result
//   text comes from) gives the reference text, and the runtime's decoder
//   gives the bytes back.
// - The input as text: the decoder (what the command reads that text with)
//   accepts exactly what the reference accepts, in narrow and in wide form,
//   and gives the same bytes, or refuses it for the same reason at the same
//   offset.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base64.h"  // the runtime's encoder
#include "ombrel/runtime/Base64Decode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

[[noreturn]] void Fail() { __builtin_trap(); }

std::string ReferenceEncode(const Bytes& bytes) {
  std::string text;
  std::size_t bits = 0;
  unsigned pending = 0;
  for (std::uint8_t byte : bytes) {
    for (int i = 7; i >= 0; --i) {
      pending = pending << 1 | ((byte >> i) & 1u);
      if (++bits % 6 == 0) {
        text.push_back(Alphabet[pending]);
        pending = 0;
      }
    }
  }
  if (bits % 6 != 0) text.push_back(Alphabet[pending << (6 - bits % 6)]);
  while (text.size() % 4 != 0) text.push_back('=');
  return text;
}

// What a decoding gives: the bytes, or why and where the text was refused.
struct Outcome {
  std::optional<Bytes> bytes;
  std::string reason;
  std::size_t offset = ombrel::base64_error::no_offset;
  bool operator==(const Outcome&) const = default;
};

Outcome Refused(std::string reason, std::size_t offset) { return {std::nullopt, std::move(reason), offset}; }

// Line ends anywhere are dropped, each other character keeping its offset in
// the text as given. Then, in this order: the first character that is neither
// of the alphabet nor "="; a count that is not a multiple of four; "=" before
// the last two characters, or a character after "="; and the bits that
// padding leaves over, which must all be zero.
Outcome ReferenceDecode(std::string_view given) {
  std::string text;
  std::vector<std::size_t> offsets;
  for (std::size_t at = 0; at < given.size(); ++at) {
    if (given[at] == '\r' || given[at] == '\n') continue;
    if (given[at] != '=' && Alphabet.find(given[at]) == std::string_view::npos) {
      return Refused("an invalid character", at);
    }
    text.push_back(given[at]);
    offsets.push_back(at);
  }
  const std::size_t n = text.size();
  if (n % 4 != 0) return Refused("a length that is not a multiple of four characters", ombrel::base64_error::no_offset);
  const std::size_t firstPad = text.find('=');
  if (firstPad != std::string::npos && firstPad + 2 < n) return Refused("padding before its end", offsets[firstPad]);
  if (n != 0 && text[n - 2] == '=' && text[n - 1] != '=') {
    return Refused("a character after its padding", offsets[n - 1]);
  }
  const std::size_t padding = n - std::min(n, firstPad);
  Bytes bytes;
  std::uint32_t pending = 0;
  std::size_t bits = 0;
  for (std::size_t i = 0; i + padding < n; ++i) {
    pending = pending << 6 | static_cast<std::uint32_t>(Alphabet.find(text[i]));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(pending >> bits));
      pending &= (1u << bits) - 1;
    }
  }
  // Only the canonical text of the bytes: the bits of the last digit below its last byte.
  if (pending != 0) return Refused("padding bits that are not zero", offsets[n - 1 - padding]);
  return {bytes, "", ombrel::base64_error::no_offset};
}

template <typename Text>
Outcome Decode(const Text& text) {
  Bytes bytes{0xEE};
  ombrel::base64_error error;
  if (ombrel::decode_base64(text, bytes, error)) return {bytes, "", ombrel::base64_error::no_offset};
  if (!bytes.empty()) Fail();  // a refusal leaves no bytes
  return Refused(error.reason, error.offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const Bytes bytes(input, input + size);
  std::u16string encoded(ombrel::base64_length(size), u'\0');
  ombrel::encode_base64(bytes, encoded.data());
  const std::string reference = ReferenceEncode(bytes);
  if (encoded != std::u16string(reference.begin(), reference.end())) Fail();
  if (Decode(std::string_view(reference)).bytes != bytes) Fail();

  // The text as given: the same bytes, or the same reason at the same offset,
  // in narrow form and in the wide form a runtime string holds.
  const std::string_view text(reinterpret_cast<const char*>(input), size);
  const Outcome expected = ReferenceDecode(text);
  if (Decode(text) != expected) Fail();
  const std::u16string wide(text.begin(), text.end());
  if (Decode(std::u16string_view(wide)) != expected) Fail();
  return 0;
}
