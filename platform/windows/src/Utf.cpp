// UTF-8 and UTF-16 through the platform's converters (MultiByteToWideChar and
// WideCharToMultiByte), which put U+FFFD in place of ill-formed input. Their
// counts are int: longer input goes in pieces that end on whole characters.
#include "ombrel/runtime/Utf.h"

#include <algorithm>
#include <climits>

#include "Platform.h"

namespace ombrel {
namespace {

constexpr std::size_t piece_limit = INT_MAX / 4;

// The end of the next piece of UTF-8: never inside a character, unless a run
// of continuation bytes is longer than any character (ill-formed anyway).
std::size_t utf8_piece(const char* text, std::size_t bytes) noexcept {
  if (bytes <= piece_limit) return bytes;
  std::size_t end = piece_limit;
  for (int back = 0; back < 4 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back) --end;
  return end;
}

// The end of the next piece of UTF-16: never between the halves of a pair.
std::size_t utf16_piece(const char16_t* text, std::size_t units) noexcept {
  if (units <= piece_limit) return units;
  std::size_t end = piece_limit;
  if (text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
  return end;
}

template <class Unit, class Output, class Piece, class Convert>
std::size_t convert_in_pieces(const Unit* text, std::size_t units, Output* output, std::size_t capacity, Piece piece,
                              Convert convert) noexcept {
  std::size_t needed = 0;
  for (std::size_t at = 0; at < units;) {
    const std::size_t length = piece(text + at, units - at);
    needed += static_cast<std::size_t>(convert(text + at, static_cast<int>(length), nullptr, 0));
    at += length;
  }
  if (capacity == 0 || needed > capacity) return capacity == 0 ? needed : 0;
  std::size_t written = 0;
  for (std::size_t at = 0; at < units;) {
    const std::size_t length = piece(text + at, units - at);
    written += static_cast<std::size_t>(
        convert(text + at, static_cast<int>(length), output + written, static_cast<int>(std::min<std::size_t>(capacity - written, INT_MAX))));
    at += length;
  }
  return written;
}

}  // namespace

std::size_t utf8_to_utf16(const char* text, std::size_t bytes, char16_t* output, std::size_t capacity) noexcept {
  return convert_in_pieces(text, bytes, output, capacity, utf8_piece,
                           [](const char* from, int count, char16_t* to, int room) {
                             return MultiByteToWideChar(CP_UTF8, 0, from, count, reinterpret_cast<WCHAR*>(to), room);
                           });
}

std::size_t utf16_to_utf8(const char16_t* text, std::size_t units, char* output, std::size_t capacity) noexcept {
  return convert_in_pieces(text, units, output, capacity, utf16_piece,
                           [](const char16_t* from, int count, char* to, int room) {
                             return WideCharToMultiByte(CP_UTF8, 0, platform::wide(from), count, to, room, nullptr,
                                                        nullptr);
                           });
}

std::size_t narrow_ascii_prefix(const char16_t* text, std::size_t units, char* output) noexcept {
  std::size_t at = 0;
  for (; at < units && text[at] < 0x80; ++at) output[at] = static_cast<char>(text[at]);
  return at;
}

}  // namespace ombrel
