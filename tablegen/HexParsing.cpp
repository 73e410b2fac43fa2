#include "tablegen/HexParsing.h"

#include <string>

#include "cipher/SecureWipe.h"
#include "tablegen/TablegenError.h"

namespace sorvane::tablegen {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An offset in a message counts the bytes before the one named, from 0, in
// the text as given (blanks before the digits included).
std::array<std::uint8_t, 16> Parse16(std::string_view text, const char* what) {
  std::size_t leading = 0;
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1), ++leading;
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  if (text.size() != 32) {
    throw HexFormatError(std::string(what) + " must be 32 hex digits, got " + std::to_string(text.size()) +
                         " characters");
  }
  std::array<std::uint8_t, 16> out{};
  for (std::size_t i = 0; i < 32; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) {
      SecureWipeObject(out);
      throw HexFormatError(std::string(what) + " has a character that is not a hex digit at offset " +
                           std::to_string(leading + i));
    }
    out[i / 2] = static_cast<std::uint8_t>(out[i / 2] << 4 | digit);
  }
  return out;
}

}  // namespace

Key ParseKeyHex(std::string_view text) { return Parse16(text, "key"); }
Block ParseBlockHex(std::string_view text) { return Parse16(text, "counter block"); }

}  // namespace sorvane::tablegen
