// The key holder's decoder of Base64 in pieces against the runtime's decoder
// of whole texts: the input's first byte picks how the rest, the text, is cut
// into pieces. Both must accept the same texts with the same bytes, or refuse
// them for the same reason at the same offset; on the scalar path and on the
// processor's vector runs.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "keyholder/Base64Decoder.h"
#include "ombrel/runtime/Base64Decode.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail() { __builtin_trap(); }

struct Outcome {
  bool accepted = false;
  Bytes bytes;
  std::string_view reason;
  std::optional<std::uint64_t> offset;
};

Outcome InPieces(std::string_view text, unsigned cut, sorvane::keyholder::Base64RunsFunction runs) {
  sorvane::keyholder::Base64Decoder decoder(runs);
  Outcome outcome;
  try {
    std::size_t at = 0;
    for (unsigned n = 0; at < text.size(); ++n) {
      // Pieces of 1 to 128 characters, in a pattern the first byte chooses.
      const std::size_t piece = std::min<std::size_t>(text.size() - at, 1 + ((cut * (n + 1) * 37) % 128));
      const std::size_t before = outcome.bytes.size();
      outcome.bytes.resize(before + sorvane::keyholder::Base64Decoder::MaxDecodedSize(piece));
      outcome.bytes.resize(before + decoder.Decode(text.data() + at, piece, outcome.bytes.data() + before));
      at += piece;
    }
    decoder.Finish();
    outcome.accepted = true;
  } catch (const sorvane::keyholder::Base64Error& e) {
    outcome.bytes.clear();
    outcome.reason = e.Reason();
    outcome.offset = e.Offset();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned cut = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  Bytes whole;
  ombrel::base64_error error;
  const bool accepted = ombrel::decode_base64(text, whole, error);
  for (const auto runs : {sorvane::keyholder::Base64RunsFunction{nullptr}, sorvane::keyholder::ChooseBase64Runs()}) {
    const Outcome pieces = InPieces(text, cut, runs);
    if (pieces.accepted != accepted) Fail();
    if (accepted && pieces.bytes != whole) Fail();
    if (!accepted) {
      if (pieces.reason != std::string_view(error.reason)) Fail();
      const std::optional<std::uint64_t> offset =
          error.offset == ombrel::base64_error::no_offset ? std::nullopt : std::optional<std::uint64_t>(error.offset);
      if (pieces.offset != offset) Fail();
    }
  }
  return 0;
}
