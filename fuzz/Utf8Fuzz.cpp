// UTF-8 to UTF-16, the conversion that carries the core's messages into the
// component's runtime messages, against a reference that tries whole
// sequences: a well-formed sequence becomes its scalar value, and each
// maximal part of an ill-formed one (the longest start of some well-formed
// sequence, or else one byte) becomes one U+FFFD.
#include <cstdint>
#include <cstring>
#include <string>

#include "component/RuntimeString.h"
#include "ombrel/runtime/Utf.h"

namespace {

[[noreturn]] void Fail() { __builtin_trap(); }

// Length of the sequence that `lead` starts, from its leading one bits.
std::size_t SequenceLength(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// The scalar value of bytes[0..n) if they are one well-formed sequence.
bool Decode(const std::uint8_t* bytes, std::size_t n, char32_t& value) {
  if (n == 0 || SequenceLength(bytes[0]) != n) return false;
  value = n == 1 ? bytes[0] : bytes[0] & (0x7Fu >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return false;
    value = value << 6 | (bytes[i] & 0x3Fu);
  }
  static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  return value >= Smallest[n] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

// Whether bytes[0..k), k of at least 2, begin some well-formed sequence:
// whether filling the rest with 0x80 makes one (only the first two bytes
// decide ranges; later ones need only be continuation bytes).
bool StartsSequence(const std::uint8_t* bytes, std::size_t k) {
  const std::size_t n = SequenceLength(bytes[0]);
  if (k >= n) return false;
  std::uint8_t trial[4];
  std::memcpy(trial, bytes, k);
  for (std::size_t i = k; i < n; ++i) trial[i] = 0x80;
  char32_t ignored;
  return Decode(trial, n, ignored);
}

std::u16string Reference(const std::uint8_t* text, std::size_t size) {
  std::u16string out;
  for (std::size_t at = 0; at < size;) {
    const std::size_t n = SequenceLength(text[at]);
    char32_t value;
    if (n != 0 && at + n <= size && Decode(text + at, n, value)) {
      if (value >= 0x10000) {
        out.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(value));
      }
      at += n;
      continue;
    }
    std::size_t part = 1;
    for (std::size_t k = 2; k < 4 && at + k <= size; ++k) {
      if (StartsSequence(text + at, k)) part = k;
    }
    out.push_back(u'\uFFFD');
    at += part;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(input);
  const std::u16string expected = Reference(input, size);

  // Measure, then convert into exactly that much; one unit less is refused untouched.
  if (ombrel::utf8_to_utf16(text, size, nullptr, 0) != expected.size()) Fail();
  std::u16string converted(expected.size() + 1, u'#');
  if (ombrel::utf8_to_utf16(text, size, converted.data(), expected.size()) != expected.size()) Fail();
  if (converted.compare(0, expected.size(), expected) != 0 || converted.back() != u'#') Fail();
  if (!expected.empty()) {
    std::u16string tooSmall(expected.size() - 1, u'#');
    // (A capacity of 0 asks for the measure instead.)
    if (!tooSmall.empty() && ombrel::utf8_to_utf16(text, size, tooSmall.data(), tooSmall.size()) != 0) Fail();
    if (tooSmall != std::u16string(expected.size() - 1, u'#')) Fail();
  }
  // Back to UTF-8: the input itself when it was well-formed.
  const std::string back = ombrel::to_string(expected);
  if (expected.find(u'\uFFFD') == std::u16string::npos && back != std::string(text, size)) Fail();

  // The component's conversion of a NUL-terminated message.
  const std::string message(text, strnlen(text, size));
  const ombrel::hstring runtime = sorvane::Utf8ToRuntimeString(message.c_str());
  if (std::u16string_view(runtime.view()) != Reference(input, message.size())) Fail();
  return 0;
}
