#include "ombrel/runtime/Base64Decode.h"

#include "Base64DecodeStorage.h"

#include <array>
#include <type_traits>

namespace ombrel {
namespace {

// Each character's class: a digit's value (0 to 63), padding, a line end, or
// a character outside all three. One lookup per character.
constexpr std::uint8_t pad = 64, line_end = 65, invalid = 255;

constexpr std::array<std::uint8_t, 256> classes = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(invalid);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t value = 0; value < 64; ++value) table[static_cast<unsigned char>(alphabet[value])] = value;
  table['='] = pad;
  table['\r'] = line_end;
  table['\n'] = line_end;
  return table;
}();

template <typename Char>
std::uint8_t class_of(Char c) noexcept {
  const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
  return unit < classes.size() ? classes[unit] : invalid;
}

template <typename Char, typename Bytes>
bool decode(std::basic_string_view<Char> text, Bytes& bytes, base64_error& error) {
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
    const std::uint8_t kind = class_of(text[at]);
    if (kind == line_end) continue;
    if (kind == invalid) return refuse("an invalid character", at);
    ++significant;
  }
  if (significant % 4 != 0) return refuse("a length that is not a multiple of four characters", base64_error::no_offset);
  if (significant == 0) return true;
  bytes.resize(significant / 4 * 3);
  std::uint8_t* out = bytes.data();

  std::uint32_t group = 0;
  int filled = 0;         // characters of the current group
  int padding = 0;        // "=" in it
  std::size_t seen = 0;   // significant characters so far
  std::size_t last_digit = 0;
  const std::size_t before_last = significant - 4;  // significant characters ahead of the last group
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Four digits in a row ahead of the last group: one whole group at once.
    if (filled == 0 && seen < before_last && text.size() - at >= 4) {
      const std::uint32_t a = class_of(text[at]), b = class_of(text[at + 1]), c = class_of(text[at + 2]),
                          d = class_of(text[at + 3]);
      if ((a | b | c | d) < 64) {
        const std::uint32_t whole = a << 18 | b << 12 | c << 6 | d;
        out[0] = static_cast<std::uint8_t>(whole >> 16);
        out[1] = static_cast<std::uint8_t>(whole >> 8);
        out[2] = static_cast<std::uint8_t>(whole);
        out += 3;
        seen += 4;
        at += 3;
        continue;
      }
    }
    const std::uint8_t kind = class_of(text[at]);
    if (kind == line_end) continue;
    const bool in_last_group = ++seen > before_last;
    if (kind == pad) {
      if (!in_last_group || filled < 2) return refuse("padding before its end", at);
      ++padding;
      group <<= 6;
    } else {
      if (padding != 0) return refuse("a character after its padding", at);
      group = group << 6 | kind;  // in the alphabet: checked above
      last_digit = at;
    }
    if (++filled < 4) continue;
    // The bits below the last byte that padding leaves must be zero.
    if ((padding == 2 && (group & 0xFFFF) != 0) || (padding == 1 && (group & 0xFF) != 0)) {
      return refuse("padding bits that are not zero", last_digit);
    }
    *out++ = static_cast<std::uint8_t>(group >> 16);
    if (padding < 2) *out++ = static_cast<std::uint8_t>(group >> 8);
    if (padding < 1) *out++ = static_cast<std::uint8_t>(group);
    group = 0;
    filled = 0;
  }
  bytes.resize(static_cast<std::size_t>(out - bytes.data()));
  return true;
}

}  // namespace

bool decode_base64(std::string_view text, std::vector<std::uint8_t>& bytes, base64_error& error) {
  return decode(text, bytes, error);
}

bool decode_base64(std::u16string_view text, std::vector<std::uint8_t>& bytes, base64_error& error) {
  return decode(text, bytes, error);
}

bool decode_base64_to_storage(std::u16string_view text, runtime_bytes& bytes, base64_error& error) {
  return decode(text, bytes, error);
}

}  // namespace ombrel
