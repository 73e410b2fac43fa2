/*
 * Sorts bytes that were refused as a table into the first kind that fits: key file, Base64, other
 * text, then binary that is too short. The order carries the meaning, because a key file of bare
 * digits also passes the Base64 test, and both pass the text test.
 */
#include "tools/TableLookalike.h"

#include <algorithm>
#include <string_view>

#include "cipher/TableLayout.h"
#include "tablegen/HexParsing.h"
#include "tablegen/TablegenError.h"
#include "tools/Streams.h"

namespace sorvane::tools {
namespace {

bool IsLineEnd(std::uint8_t byte) { return byte == '\n' || byte == '\r'; }

// Looks at the alphabet only, not at the length or at where '=' stands: enough for a hint.
bool IsBase64Byte(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
         byte == '+' || byte == '/' || byte == '=' || IsLineEnd(byte);
}

// Printable characters, blanks and line ends, UTF-8 letters included: no
// control byte that text does not hold.
bool IsTextByte(std::uint8_t byte) { return byte >= 0x20 ? byte != 0x7F : byte == '\t' || IsLineEnd(byte); }

// Lets the parser that ReadKeyFile uses decide, under the same size limit; the parsed key is
// dropped.
bool IsKeyFile(const ByteVector& bytes) {
  if (bytes.size() > LargestKeyFile) return false;
  try {
    tablegen::ParseKeyHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return true;
  } catch (const tablegen::TablegenError&) {
    return false;
  }
}

}  // namespace

std::string DescribeNonTable(const ByteVector& bytes, const std::string& name) {
  constexpr const char* Maker = "; `sorvane make-table` makes cipher tables";
  const bool text = std::all_of(bytes.begin(), bytes.end(), IsTextByte);
  if (text && IsKeyFile(bytes)) {
    return name + " looks like a key file (32 hex digits), not a cipher table; `sorvane make-table --key-file` makes a "
                  "cipher table from it";
  }
  // Line ends alone pass the Base64 test, so the second condition sends a file of empty lines on
  // to the plain text answer.
  if (text && std::all_of(bytes.begin(), bytes.end(), IsBase64Byte) &&
      !std::all_of(bytes.begin(), bytes.end(), IsLineEnd)) {
    return name + " looks like Base64 text (what `sorvane encrypt` writes), not a cipher table" + Maker;
  }
  if (text) return name + " looks like text, not a cipher table, which is binary" + Maker;
  if (bytes.size() < WorkingCopySize) {
    return name + " is " + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes") +
           " long, shorter than any cipher table (the cipher reads " + std::to_string(WorkingCopySize) + " bytes)" +
           Maker;
  }
  return {};
}

}  // namespace sorvane::tools
