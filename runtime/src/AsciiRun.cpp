/*
 * Measures the leading ASCII run of a text and, given an output, converts it on the way.
 * narrow_ascii and widen_ascii let the vector routine of the given path take whole blocks, then
 * pass the remainder to the portable loops, which find the exact end. chosen_ascii_path settles on
 * a path once per process, but the converters take theirs as an argument.
 */
#include "AsciiRun.h"

#include "AsciiRunVector.h"
#include "VectorSwitch.h"

namespace ombrel {
namespace {

// Blocks of 64 units (bytes): a check of the whole block, then its copy, in
// plain loops that the compiler vectorises for the baseline processor; then
// one by one to the end of the run.
constexpr std::size_t block = 64;

template <class Unit, class Out, bool Store>
std::size_t ascii_blocks(const Unit* text, std::size_t units, Out* output) noexcept {
  std::size_t at = 0;
  // `at` never exceeds `units`, so the subtraction cannot wrap, as `at + block` could.
  for (; units - at >= block; at += block) {
    // One OR over the block is enough, since a bit from 0x80 up survives it: 0x41 | 0xE9 is 0xE9.
    unsigned any = 0;
    for (std::size_t k = 0; k < block; ++k) any |= text[at + k];
    // Nothing of this block is stored yet; the loop below takes the ASCII units ahead of the first
    // other one.
    if (any >= 0x80) break;
    if constexpr (Store)
      for (std::size_t k = 0; k < block; ++k) output[at + k] = static_cast<Out>(text[at + k]);
  }
  for (; at < units && text[at] < 0x80; ++at)
    if constexpr (Store) output[at] = static_cast<Out>(text[at]);
  return at;
}

std::size_t narrow_portable(const char16_t* text, std::size_t units, char* output) noexcept {
  return output ? ascii_blocks<char16_t, char, true>(text, units, output)
                : ascii_blocks<char16_t, char, false>(text, units, nullptr);
}

std::size_t widen_portable(const char* text, std::size_t bytes, char16_t* output) noexcept {
  // Where char is signed, 0xE9 would be negative and pass as below 0x80; unsigned bytes prevent
  // that.
  const auto* input = reinterpret_cast<const unsigned char*>(text);
  return output ? ascii_blocks<unsigned char, char16_t, true>(input, bytes, output)
                : ascii_blocks<unsigned char, char16_t, false>(input, bytes, nullptr);
}

}  // namespace

bool ascii_path_available(ascii_path path) noexcept {
  switch (path) {
    case ascii_path::portable:
      return true;
    case ascii_path::avx2:
      return ascii_avx2_available();
    case ascii_path::avx512:
      return ascii_avx512_available();
  }
  return false;
}

ascii_path chosen_ascii_path() noexcept {
  static const ascii_path chosen = [] {
    const vector_switch forced = forced_vector_path();
    if (forced == vector_switch::portable) return ascii_path::portable;
    if (forced != vector_switch::avx2 && ascii_avx512_available()) return ascii_path::avx512;
    return ascii_avx2_available() ? ascii_path::avx2 : ascii_path::portable;
  }();
  return chosen;
}

std::size_t narrow_ascii(ascii_path path, const char16_t* text, std::size_t units, char* output) noexcept {
  std::size_t done = 0;
  if (path == ascii_path::avx512) done = narrow_ascii_avx512(text, units, output);
  if (path == ascii_path::avx2) done = narrow_ascii_avx2(text, units, output);
  // A null output must stay null: with `done` added it would look like a real one and be written
  // to.
  return done + narrow_portable(text + done, units - done, output ? output + done : nullptr);
}

std::size_t widen_ascii(ascii_path path, const char* text, std::size_t bytes, char16_t* output) noexcept {
  std::size_t done = 0;
  if (path == ascii_path::avx512) done = widen_ascii_avx512(text, bytes, output);
  if (path == ascii_path::avx2) done = widen_ascii_avx2(text, bytes, output);
  return done + widen_portable(text + done, bytes - done, output ? output + done : nullptr);
}

}  // namespace ombrel
