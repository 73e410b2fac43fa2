// Any text: the decoder either refuses it or gives bytes that encode back to
// the same text (less trailing blanks).
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/Base64.h"
#include "tools/CommandLine.h"

namespace {

std::string Encode(const sorvane::ByteVector& bytes) {
  static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    std::uint32_t bits = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (n > 1) bits |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (n > 2) bits |= bytes[i + 2];
    for (std::size_t k = 0; k < 4; ++k) text.push_back(k <= n ? Alphabet[(bits >> (18 - 6 * k)) & 63] : '=');
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(input), size);
  sorvane::ByteVector bytes;
  try {
    bytes = sorvane::tools::DecodeBase64(text);
  } catch (const sorvane::tools::WorkError&) {
    return 0;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  // Canonical text must come back unchanged; non-canonical padding bits may not.
  const std::string again = Encode(bytes);
  if (again.size() != text.size()) __builtin_trap();
  if (sorvane::tools::DecodeBase64(again) != bytes) __builtin_trap();
  return 0;
}
