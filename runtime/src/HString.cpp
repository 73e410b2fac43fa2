#include "ombrel/runtime/HString.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

// One record per string. A string made here is one allocation: the record,
// then the code units and a terminating NUL. A reference string's record
// lives in its caller's header and points at the caller's text. A string
// buffer is a string made here that is not yet handed out.
struct HSTRING__ {
  enum kind_type : std::uint32_t { counted, reference, buffer };

  kind_type kind;
  std::uint32_t length;
  const char16_t* text;
  std::atomic<std::uint32_t> references;
};
struct HSTRING_BUFFER__ : HSTRING__ {};

static_assert(sizeof(HSTRING__) <= sizeof(ombrel::string_reference_header));
static_assert(alignof(HSTRING__) <= alignof(ombrel::string_reference_header));

namespace ombrel {
namespace {

HSTRING__* allocate(std::uint32_t length, HSTRING__::kind_type kind) noexcept {
  const std::size_t bytes = sizeof(HSTRING_BUFFER__) + (std::size_t{length} + 1) * sizeof(char16_t);
  void* memory = std::malloc(bytes);
  if (!memory) return nullptr;
  auto* record = new (memory) HSTRING_BUFFER__{};
  auto* text = reinterpret_cast<char16_t*>(record + 1);
  text[length] = u'\0';
  record->kind = kind;
  record->length = length;
  record->text = text;
  record->references.store(1, std::memory_order_relaxed);
  return record;
}

char16_t* writable_text(HSTRING__* record) noexcept { return reinterpret_cast<char16_t*>(static_cast<HSTRING_BUFFER__*>(record) + 1); }

void release(HSTRING__* record) noexcept {
  static_cast<HSTRING_BUFFER__*>(record)->~HSTRING_BUFFER__();
  std::free(record);
}

}  // namespace

hresult create_string(const char16_t* text, std::uint32_t length, HSTRING* string) noexcept {
  if (!string) return hr::pointer;
  *string = nullptr;
  if (length == 0) return hr::ok;
  if (!text) return hr::pointer;
  HSTRING__* record = allocate(length, HSTRING__::counted);
  if (!record) return hr::out_of_memory;
  std::memcpy(writable_text(record), text, std::size_t{length} * sizeof(char16_t));
  *string = record;
  return hr::ok;
}

hresult create_string_reference(const char16_t* text, std::uint32_t length, string_reference_header* header,
                                HSTRING* string) noexcept {
  if (!string) return hr::pointer;
  *string = nullptr;
  if (!header) return hr::pointer;
  if (length == 0) return hr::ok;
  if (!text) return hr::pointer;
  if (text[length] != u'\0') return hr::invalid_argument;
  auto* record = new (header->reserved) HSTRING__{};
  record->kind = HSTRING__::reference;
  record->length = length;
  record->text = text;
  *string = record;
  return hr::ok;
}

hresult duplicate_string(HSTRING string, HSTRING* copy) noexcept {
  if (!copy) return hr::pointer;
  *copy = nullptr;
  if (!string) return hr::ok;
  if (string->kind == HSTRING__::reference) return create_string(string->text, string->length, copy);
  string->references.fetch_add(1, std::memory_order_relaxed);
  *copy = string;
  return hr::ok;
}

void delete_string(HSTRING string) noexcept {
  if (!string || string->kind == HSTRING__::reference) return;
  if (string->references.fetch_sub(1, std::memory_order_acq_rel) == 1) release(string);
}

std::uint32_t get_string_length(HSTRING string) noexcept { return string ? string->length : 0; }

const char16_t* get_string_raw_buffer(HSTRING string, std::uint32_t* length) noexcept {
  if (length) *length = get_string_length(string);
  return string ? string->text : u"";
}

hresult preallocate_string_buffer(std::uint32_t length, char16_t** text, HSTRING_BUFFER* buffer) noexcept {
  if (!text || !buffer) return hr::pointer;
  *text = nullptr;
  *buffer = nullptr;
  if (length == 0) return hr::ok;
  HSTRING__* record = allocate(length, HSTRING__::buffer);
  if (!record) return hr::out_of_memory;
  *text = writable_text(record);
  *buffer = static_cast<HSTRING_BUFFER__*>(record);
  return hr::ok;
}

hresult promote_string_buffer(HSTRING_BUFFER buffer, HSTRING* string) noexcept {
  if (!string) return hr::pointer;
  *string = nullptr;
  if (!buffer) return hr::ok;
  if (buffer->kind != HSTRING__::buffer || buffer->text[buffer->length] != u'\0') return hr::invalid_argument;
  buffer->kind = HSTRING__::counted;
  *string = buffer;
  return hr::ok;
}

void delete_string_buffer(HSTRING_BUFFER buffer) noexcept {
  if (buffer) release(buffer);
}

}  // namespace ombrel
