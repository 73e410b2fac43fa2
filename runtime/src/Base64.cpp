#include "Base64.h"

namespace ombrel {

void encode_base64(std::span<const std::uint8_t> bytes, char16_t* text) noexcept {
  static constexpr char16_t alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const std::uint32_t group = std::uint32_t{bytes[at]} << 16 | std::uint32_t{bytes[at + 1]} << 8 | bytes[at + 2];
    *text++ = alphabet[group >> 18];
    *text++ = alphabet[(group >> 12) & 0x3F];
    *text++ = alphabet[(group >> 6) & 0x3F];
    *text++ = alphabet[group & 0x3F];
  }
  const std::size_t rest = bytes.size() - at;
  if (rest == 0) return;
  const std::uint32_t group = std::uint32_t{bytes[at]} << 16 | (rest == 2 ? std::uint32_t{bytes[at + 1]} << 8 : 0u);
  *text++ = alphabet[group >> 18];
  *text++ = alphabet[(group >> 12) & 0x3F];
  *text++ = rest == 2 ? alphabet[(group >> 6) & 0x3F] : u'=';
  *text++ = u'=';
}

}  // namespace ombrel
