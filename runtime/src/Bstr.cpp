/*
 * Allocates, frees and measures length-prefixed UTF-16 strings whose pointer addresses the text,
 * so freeing and measuring both step back four bytes to the block's start.
 */
#include <cstdlib>
#include <cstring>

#include "ombrel/runtime/ErrorInfo.h"

// The text's byte count sits in the four bytes before it, and a NUL after it.
namespace ombrel {

BSTR allocate_bstr(const char16_t* text, std::uint32_t length) noexcept {
  const std::size_t bytes = std::size_t{length} * sizeof(char16_t);
  // The byte count must fit the prefix: 0x7FFFFFFF units make 4294967294 bytes and pass,
  // 0x80000000 make 4294967296 and fail.
  if (bytes > UINT32_MAX) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(char16_t)));
  if (!block) return nullptr;
  const auto count = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &count, sizeof count);
  auto* units = reinterpret_cast<char16_t*>(block + sizeof count);
  // A null text is accepted when length is 0.
  if (length != 0) std::memcpy(units, text, bytes);
  units[length] = u'\0';
  return units;
}

void free_bstr(BSTR text) noexcept {
  if (text) std::free(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
}

std::uint32_t bstr_length(BSTR text) noexcept {
  if (!text) return 0;
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof bytes, sizeof bytes);
  return static_cast<std::uint32_t>(bytes / sizeof(char16_t));
}

}  // namespace ombrel
