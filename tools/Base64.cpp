#include "tools/Base64.h"

#include <string>

#include "ombrel/runtime/Base64Decode.h"
#include "tools/CommandLine.h"

namespace sorvane::tools {

ByteVector DecodeBase64(std::string_view text) {
  ByteVector bytes;
  ombrel::base64_error error;
  if (!ombrel::decode_base64(text, bytes, error)) {
    std::string message = std::string("Base64 text has ") + error.reason;
    if (error.offset != ombrel::base64_error::no_offset) message += " at offset " + std::to_string(error.offset);
    throw WorkError(message);
  }
  return bytes;
}

}  // namespace sorvane::tools
