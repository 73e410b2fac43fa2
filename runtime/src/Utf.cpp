/*
 * Converts between UTF-8 and UTF-16 in two passes over the same text: the first counts the output
 * units, the second writes them once the capacity is known to suffice. Both passes alternate
 * between a run of ASCII and one decoded code point, and they must step through the text alike, or
 * the count would not match what is written. Ill-formed input becomes U+FFFD and is not reported
 * as an error.
 */
#include "ombrel/runtime/Utf.h"

#include <cstdint>

#include "AsciiRun.h"

namespace ombrel {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one scalar value at `text[at]` and advances `at`. An ill-formed
// sequence yields U+FFFD and is consumed up to (not including) the first byte
// that cannot continue it, so each maximal ill-formed subpart is one U+FFFD.
char32_t decode_utf8(const unsigned char* text, std::size_t bytes, std::size_t& at) noexcept {
  const unsigned char lead = text[at++];
  if (lead < 0x80) return lead;
  std::size_t needed;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  // C0 and C1 could only begin overlong forms of ASCII, and 80 to BF only continue a sequence.
  // Both fall to the last branch, as does F5 and above.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0Fu;
    // A second byte below A0 would encode a value under U+0800, which fits in two bytes.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07u;
    // Below 90 the value would be under U+10000, which fits in three bytes.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return replacement;
  }
  for (std::size_t i = 0; i < needed; ++i) {
    if (at >= bytes) return replacement;
    const unsigned char next = text[at];
    const unsigned char lower = i == 0 ? low : 0x80;
    const unsigned char upper = i == 0 ? high : 0xBF;
    // The byte that does not fit stays unread for the next call: E2 82 41 gives one U+FFFD, then
    // the letter A.
    if (next < lower || next > upper) return replacement;
    // For E2 82 AC the value goes from 2 to 0x82 to 0x20AC.
    value = (value << 6) | (next & 0x3Fu);
    ++at;
  }
  return value;
}

// Decodes one scalar value of UTF-16; a lone surrogate yields U+FFFD.
char32_t decode_utf16(const char16_t* text, std::size_t units, std::size_t& at) noexcept {
  const char16_t first = text[at++];
  if (first < 0xD800 || first > 0xDFFF) return first;
  // The second unit is consumed only if it completes the pair; otherwise the next call decodes it
  // by itself.
  if (first <= 0xDBFF && at < units && text[at] >= 0xDC00 && text[at] <= 0xDFFF) {
    const char16_t second = text[at++];
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
    return 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) + (static_cast<char32_t>(second) - 0xDC00);
  }
  return replacement;
}

std::size_t utf16_units(char32_t value) noexcept { return value >= 0x10000 ? 2 : 1; }

std::size_t utf8_bytes(char32_t value) noexcept {
  if (value < 0x80) return 1;
  if (value < 0x800) return 2;
  if (value < 0x10000) return 3;
  return 4;
}

void put_utf16(char32_t value, char16_t*& out) noexcept {
  if (value >= 0x10000) {
    // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 make D83D DE00.
    value -= 0x10000;
    *out++ = static_cast<char16_t>(0xD800 + (value >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
  } else {
    *out++ = static_cast<char16_t>(value);
  }
}

void put_utf8(char32_t value, char*& out) noexcept {
  auto byte = [&out](char32_t bits) { *out++ = static_cast<char>(static_cast<unsigned char>(bits)); };
  if (value < 0x80) {
    byte(value);
  } else if (value < 0x800) {
    byte(0xC0 | (value >> 6));
    byte(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    byte(0xE0 | (value >> 12));
    byte(0x80 | ((value >> 6) & 0x3F));
    byte(0x80 | (value & 0x3F));
  } else {
    byte(0xF0 | (value >> 18));
    byte(0x80 | ((value >> 12) & 0x3F));
    byte(0x80 | ((value >> 6) & 0x3F));
    byte(0x80 | (value & 0x3F));
  }
}

}  // namespace

// Each run of ASCII takes the fast path; each other code point is decoded on its own.
std::size_t utf8_to_utf16(const char* text, std::size_t bytes, char16_t* output, std::size_t capacity) noexcept {
  if (!text) return 0;
  const ascii_path path = chosen_ascii_path();
  const auto* input = reinterpret_cast<const unsigned char*>(text);
  std::size_t needed = 0;
  for (std::size_t at = 0; at < bytes;) {
    const std::size_t ascii = widen_ascii(path, text + at, bytes - at, nullptr);
    at += ascii;
    needed += ascii;
    // The run may have ended the text, and decode_utf8 reads its first byte unchecked, hence the
    // test.
    if (at < bytes) needed += utf16_units(decode_utf8(input, bytes, at));
  }
  if (capacity == 0) return needed;
  // Output that does not fit is not cut short: nothing is written. The 0 returned is also the
  // result for empty text.
  if (!output || capacity < needed) return 0;
  char16_t* out = output;
  for (std::size_t at = 0; at < bytes;) {
    const std::size_t ascii = widen_ascii(path, text + at, bytes - at, out);
    at += ascii;
    out += ascii;
    if (at < bytes) put_utf16(decode_utf8(input, bytes, at), out);
  }
  return needed;
}

std::size_t utf16_to_utf8(const char16_t* text, std::size_t units, char* output, std::size_t capacity) noexcept {
  if (!text) return 0;
  const ascii_path path = chosen_ascii_path();
  std::size_t needed = 0;
  for (std::size_t at = 0; at < units;) {
    const std::size_t ascii = narrow_ascii(path, text + at, units - at, nullptr);
    at += ascii;
    needed += ascii;
    // A lone surrogate counts three bytes here, the length of U+FFFD in UTF-8.
    if (at < units) needed += utf8_bytes(decode_utf16(text, units, at));
  }
  if (capacity == 0) return needed;
  if (!output || capacity < needed) return 0;
  char* out = output;
  for (std::size_t at = 0; at < units;) {
    const std::size_t ascii = narrow_ascii(path, text + at, units - at, out);
    at += ascii;
    out += ascii;
    if (at < units) put_utf8(decode_utf16(text, units, at), out);
  }
  return needed;
}

// There is no counting pass and no capacity to check, so the caller must provide room for up to
// `units` bytes.
std::size_t narrow_ascii_prefix(const char16_t* text, std::size_t units, char* output) noexcept {
  if (!text || !output) return 0;
  return narrow_ascii(chosen_ascii_path(), text, units, output);
}

}  // namespace ombrel
