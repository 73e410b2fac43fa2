/*
 * Strings are reference-counted blocks of UTF-16 code units, and the null handle stands for the
 * empty string. Creating and preallocating both go through allocate, which hands out a block
 * holding one reference. Duplicating adds a reference to the same block instead of copying text,
 * and each reference is given back through delete_string. Since duplicates share one block, its
 * units may be written only before the handle is shared.
 */
#include "ombrel/runtime/HString.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "StringStorage.h"

namespace ombrel {

// One allocation: the header, then the code units and a terminating NUL.
struct hstring_header {
  std::atomic<std::uint32_t> references;
  std::uint32_t length;
  char16_t* text() noexcept { return reinterpret_cast<char16_t*>(this + 1); }
};

namespace {

hstring_header* allocate(std::uint32_t length) noexcept {
  // The length is widened before the NUL is added, so with a 64-bit size_t a length of 0xFFFFFFFF
  // does not wrap to 0. A length of 3 takes the header plus 8 bytes.
  const std::size_t bytes = sizeof(hstring_header) + (std::size_t{length} + 1) * sizeof(char16_t);
  void* memory = std::malloc(bytes);
  if (!memory) return nullptr;
  auto* header = new (memory) hstring_header{{1}, length};
  header->text()[length] = u'\0';
  return header;
}

}  // namespace

hresult create_string(const char16_t* text, std::uint32_t length, HSTRING* string) noexcept {
  if (!string) return hr::pointer;
  *string = nullptr;
  if (length == 0) return hr::ok;
  if (!text) return hr::pointer;
  hstring_header* header = allocate(length);
  if (!header) return hr::out_of_memory;
  std::memcpy(header->text(), text, std::size_t{length} * sizeof(char16_t));
  *string = header;
  return hr::ok;
}

hresult allocate_unfilled_string(std::uint32_t length, char16_t** buffer, HSTRING* string) noexcept {
  if (!buffer || !string) return hr::pointer;
  *buffer = nullptr;
  *string = nullptr;
  if (length == 0) return hr::ok;
  hstring_header* header = allocate(length);
  if (!header) return hr::out_of_memory;
  *buffer = header->text();
  *string = header;
  return hr::ok;
}

hresult preallocate_string(std::uint32_t length, char16_t** buffer, HSTRING* string) noexcept {
  const hresult made = allocate_unfilled_string(length, buffer, string);
  // Success with a null buffer means length 0: there is nothing to zero.
  if (succeeded(made) && *buffer) std::memset(*buffer, 0, std::size_t{length} * sizeof(char16_t));
  return made;
}

hresult duplicate_string(HSTRING string, HSTRING* copy) noexcept {
  if (!copy) return hr::pointer;
  if (string) string->references.fetch_add(1, std::memory_order_relaxed);
  *copy = string;
  return hr::ok;
}

void delete_string(HSTRING string) noexcept {
  // fetch_sub returns the count before the decrement, so 1 marks the last reference. The ordering
  // makes other threads' earlier use of the block happen before it is freed here.
  if (string && string->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    string->~hstring_header();
    std::free(string);
  }
}

std::uint32_t get_string_length(HSTRING string) noexcept { return string ? string->length : 0; }

const char16_t* get_string_raw_buffer(HSTRING string, std::uint32_t* length) noexcept {
  if (length) *length = get_string_length(string);
  return string ? string->text() : u"";
}

}  // namespace ombrel
