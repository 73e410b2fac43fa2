/*
 * Decodes one whole text in a single pass of the key holder's decoder and reports its Base64Error
 * as the tools' WorkError.
 */
#include "tools/Base64.h"

#include "keyholder/Base64Decoder.h"
#include "tools/CommandLine.h"

namespace sorvane::tools {

ByteVector DecodeBase64(std::string_view text) {
  ByteVector bytes(keyholder::Base64Decoder::MaxDecodedSize(text.size()));
  try {
    keyholder::Base64Decoder decoder;
    // The buffer starts at the decoder's upper bound and shrinks to the bytes written.
    bytes.resize(decoder.Decode(text.data(), text.size(), bytes.data()));
    decoder.Finish();
  } catch (const keyholder::Base64Error& e) {
    throw WorkError(e.what());
  }
  return bytes;
}

}  // namespace sorvane::tools
