// Base64 text read back in pieces of any length, into bytes as it comes, in
// memory bounded by the piece. It accepts exactly what the runtime's decoder
// accepts (RFC 4648 section 4: the standard alphabet, "=" padding in the last
// group only, padding bits that are zero; CR and LF ignored anywhere) and
// refuses the rest with the same fault at the same offset: the first
// character outside the alphabet, "=" and line ends; then a count of the
// other characters that is not a multiple of four; then the first misplaced
// padding or padding bits that are not zero.
//
// Bytes come out before the text is known to be whole and sound: they are
// the text's only once Finish has returned. Faults are Base64Error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sorvane/keyholder/KeyHolder.h"  // Base64Error

namespace sorvane::keyholder {

// Decodes whole runs of 64 characters of the alphabet alone into 48 bytes
// each, while `size` allows, and stops before the first run that holds any
// other character: how many characters it decoded.
using Base64RunsFunction = std::size_t (*)(const char* text, std::size_t size, std::uint8_t* out) noexcept;

// The vector form for this processor (AVX-512 VBMI), or none where it lacks
// it or SORVANE_CIPHER_PATH keeps the vector paths narrower.
Base64RunsFunction ChooseBase64Runs() noexcept;

class Base64Decoder {
 public:
  // At most the bytes that Decode writes for a piece of `size` characters.
  static constexpr std::size_t MaxDecodedSize(std::size_t size) noexcept { return size / 4 * 3 + 3; }

  explicit Base64Decoder(Base64RunsFunction runs = ChooseBase64Runs()) noexcept : runs_(runs) {}

  // Decodes the next piece of text into `out` (room for MaxDecodedSize(size)
  // bytes): how many bytes it wrote. Throws Base64Error for a character
  // outside the alphabet; any other fault is known only at the end.
  std::size_t Decode(const char* text, std::size_t size, std::uint8_t* out);

  // The text has ended: throws Base64Error for a length that is not a
  // multiple of four characters or for misplaced padding.
  void Finish() const;

 private:
  struct Fault {
    const char* reason;
    std::uint64_t offset;
    char character;
  };
  std::size_t DecodeCharacter(char c, std::uint8_t* out);
  std::size_t CompleteGroup(std::uint8_t* out);

  Base64RunsFunction runs_;
  std::uint64_t offset_ = 0;       // characters read, line ends counted
  std::uint64_t significant_ = 0;  // characters read other than line ends
  std::uint32_t group_ = 0;        // the bits of the group begun
  unsigned filled_ = 0;            // its characters
  unsigned padding_ = 0;           // its "=" characters
  Fault firstPad_{};               // its first "=", and how many characters were before it
  unsigned beforePad_ = 0;
  std::optional<Fault> afterPad_;  // its first digit after an "="
  Fault lastDigit_{};              // its last digit
  // A whole group with padding was read: the text must end there, and if it
  // does, this group's fault (if any) is the text's.
  bool paddedGroupRead_ = false;
  std::optional<Fault> lastGroupFault_;
  // The first fault that is certain whatever follows, but that a character
  // outside the alphabet, later, or a wrong length outranks.
  std::optional<Fault> fault_;
};

}  // namespace sorvane::keyholder
