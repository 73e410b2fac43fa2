// Any text: the runtime's decoder either refuses it or gives bytes whose
// canonical encoding is the text itself, less its line ends.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/runtime/Base64Decode.h"

namespace {

std::string Encode(const std::vector<std::uint8_t>& bytes) {
  static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    std::uint32_t bits = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (n > 1) bits |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (n > 2) bits |= bytes[i + 2];
    // A group of n bytes gives n + 1 digits, then "=" up to four: the single byte 0x4D makes
    // digits 19 and 16, so "TQ==".
    for (std::size_t k = 0; k < 4; ++k) text.push_back(k <= n ? Alphabet[(bits >> (18 - 6 * k)) & 63] : '=');
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(input), size);
  std::vector<std::uint8_t> bytes;
  ombrel::base64_error error;
  if (!ombrel::decode_base64(text, bytes, error)) {
    // The vector must be empty after a refusal, so part of a decoding can't pass for a result.
    if (!bytes.empty()) __builtin_trap();
    return 0;
  }
  std::string unwrapped;
  for (char c : text) {
    if (c != '\r' && c != '\n') unwrapped.push_back(c);
  }
  // This also catches spare bits under the padding: "TR==" holds the same byte 0x4D as "TQ==", so
  // a decoder that accepts it traps here.
  if (Encode(bytes) != unwrapped) __builtin_trap();
  return 0;
}
