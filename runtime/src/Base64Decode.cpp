#include "ombrel/runtime/Base64Decode.h"

namespace ombrel {
namespace {

int digit_value(char32_t c) noexcept {
  if (c >= U'A' && c <= U'Z') return static_cast<int>(c - U'A');
  if (c >= U'a' && c <= U'z') return static_cast<int>(c - U'a') + 26;
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0') + 52;
  if (c == U'+') return 62;
  if (c == U'/') return 63;
  return -1;
}

bool is_line_end(char32_t c) noexcept { return c == U'\r' || c == U'\n'; }

template <typename Char>
bool decode(std::basic_string_view<Char> text, std::vector<std::uint8_t>& bytes, base64_error& error) {
  bytes.clear();
  const auto refuse = [&](const char* reason, std::size_t offset) {
    bytes.clear();
    error = {reason, offset};
    return false;
  };
  // Every character is checked before the length, so that a stray one is
  // named where it stands, not reported as a length that is off.
  std::size_t significant = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<char32_t>(text[at]);
    if (is_line_end(c)) continue;
    if (c != U'=' && digit_value(c) < 0) return refuse("an invalid character", at);
    ++significant;
  }
  if (significant % 4 != 0) return refuse("a length that is not a multiple of four characters", base64_error::no_offset);
  bytes.reserve(significant / 4 * 3);

  std::uint32_t group = 0;
  int filled = 0;         // characters of the current group
  int padding = 0;        // "=" in it
  std::size_t seen = 0;   // significant characters so far
  std::size_t last_digit = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<char32_t>(text[at]);
    if (is_line_end(c)) continue;
    const bool in_last_group = ++seen > significant - 4;
    if (c == U'=') {
      if (!in_last_group || filled < 2) return refuse("padding before its end", at);
      ++padding;
      group <<= 6;
    } else {
      const int value = digit_value(c);  // in the alphabet: checked above
      if (padding != 0) return refuse("a character after its padding", at);
      group = group << 6 | static_cast<std::uint32_t>(value);
      last_digit = at;
    }
    if (++filled < 4) continue;
    // The bits below the last byte that padding leaves must be zero.
    if ((padding == 2 && (group & 0xFFFF) != 0) || (padding == 1 && (group & 0xFF) != 0)) {
      return refuse("padding bits that are not zero", last_digit);
    }
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
    group = 0;
    filled = 0;
  }
  return true;
}

}  // namespace

bool decode_base64(std::string_view text, std::vector<std::uint8_t>& bytes, base64_error& error) {
  return decode(text, bytes, error);
}

bool decode_base64(std::u16string_view text, std::vector<std::uint8_t>& bytes, base64_error& error) {
  return decode(text, bytes, error);
}

}  // namespace ombrel
