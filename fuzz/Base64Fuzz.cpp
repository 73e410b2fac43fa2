// Base64 both ways against a reference that works bit by bit.
// - The input as bytes: the runtime's encoder (what the component's result
//   text comes from) gives the reference text, and the runtime's decoder
//   gives the bytes back.
// - The input as text: the decoder (what the command reads that text with)
//   accepts exactly what the reference accepts, in narrow and in wide form,
//   and gives the same bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// Line ends anywhere are dropped; then groups of four, "=" only as the last
// one or two characters, and the bits that padding leaves over all zero.
std::optional<Bytes> ReferenceDecode(std::string_view given) {
  std::string text;
  for (char c : given) {
    if (c != '\r' && c != '\n') text.push_back(c);
  }
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  Bytes bytes;
  std::uint32_t pending = 0;
  std::size_t bits = 0;
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    const std::size_t value = Alphabet.find(text[i]);
    if (value == std::string_view::npos) return std::nullopt;
    pending = pending << 6 | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(pending >> bits));
      pending &= (1u << bits) - 1;
    }
  }
  if (pending != 0) return std::nullopt;  // only the canonical text of the bytes
  return bytes;
}

std::optional<Bytes> Decode(std::string_view text) {
  Bytes bytes;
  ombrel::base64_error error;
  if (ombrel::decode_base64(text, bytes, error)) return bytes;
  if (!bytes.empty()) Fail();  // a refusal leaves no bytes
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const Bytes bytes(input, input + size);
  std::u16string encoded(ombrel::base64_length(size), u'\0');
  ombrel::encode_base64(bytes, encoded.data());
  const std::string reference = ReferenceEncode(bytes);
  if (encoded != std::u16string(reference.begin(), reference.end())) Fail();
  if (Decode(reference) != bytes) Fail();

  const std::string_view text(reinterpret_cast<const char*>(input), size);
  const std::optional<Bytes> expected = ReferenceDecode(text);
  if (Decode(text) != expected) Fail();
  // The wide form (as a runtime string holds it) reads the same.
  const std::u16string wide(text.begin(), text.end());
  Bytes wideBytes;
  ombrel::base64_error error;
  const bool wideAccepted = ombrel::decode_base64(wide, wideBytes, error);
  if (wideAccepted != expected.has_value() || (wideAccepted && wideBytes != *expected)) Fail();
  return 0;
}
