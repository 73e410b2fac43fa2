#include "tools/Base64.h"

#include <cstdio>
#include <string>

#include "ombrel/runtime/Base64Decode.h"
#include "tools/CommandLine.h"

namespace sorvane::tools {
namespace {

// One byte as a user can read it in a message: printable ASCII as itself, in
// quotes so that a blank shows, and any other byte as \xNN.
std::string Shown(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  if (value >= 0x20 && value < 0x7F) return std::string("'") + byte + "'";
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "'\\x%02X'", value);
  return escaped;
}

}  // namespace

ByteVector DecodeBase64(std::string_view text) {
  ByteVector bytes;
  ombrel::base64_error error;
  if (!ombrel::decode_base64(text, bytes, error)) {
    std::string message = std::string("Base64 text has ") + error.reason;
    if (error.offset < text.size()) {
      message += " at offset " + std::to_string(error.offset) + ": " + Shown(text[error.offset]);
    }
    throw WorkError(message);
  }
  return bytes;
}

}  // namespace sorvane::tools
