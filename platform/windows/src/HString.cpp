// Runtime strings are the platform's: combase's Windows*String* functions.
#include "ombrel/runtime/HString.h"

#include "Platform.h"

namespace ombrel {

hresult create_string(const char16_t* text, std::uint32_t length, HSTRING* string) noexcept {
  return WindowsCreateString(platform::wide(text), length, string);
}

// Copies no text: the characters and the header must both outlive the string and stay unchanged,
// and the text needs a null terminator at `length`.
hresult create_string_reference(const char16_t* text, std::uint32_t length, string_reference_header* header,
                                HSTRING* string) noexcept {
  return WindowsCreateStringReference(platform::wide(text), length, reinterpret_cast<HSTRING_HEADER*>(header),
                                      string);
}

hresult duplicate_string(HSTRING string, HSTRING* copy) noexcept { return WindowsDuplicateString(string, copy); }

void delete_string(HSTRING string) noexcept { WindowsDeleteString(string); }

std::uint32_t get_string_length(HSTRING string) noexcept { return WindowsGetStringLen(string); }

// A null handle is the empty string: it gives a length of 0 and a pointer to an empty text, not
// null.
const char16_t* get_string_raw_buffer(HSTRING string, std::uint32_t* length) noexcept {
  UINT32 units = 0;
  const char16_t* text = platform::utf16(WindowsGetStringRawBuffer(string, &units));
  if (length) *length = units;
  return text;
}

// The platform hands out a writable pointer even for length 0; the runtime's
// contract is a null handle then, and no text.
hresult preallocate_string_buffer(std::uint32_t length, char16_t** text, HSTRING_BUFFER* buffer) noexcept {
  if (!text || !buffer) return hr::pointer;
  *text = nullptr;
  *buffer = nullptr;
  if (length == 0) return hr::ok;
  WCHAR* units = nullptr;
  const hresult made = WindowsPreallocateStringBuffer(length, &units, buffer);
  // Set only on success, so after a failure the caller still sees the null stored above.
  if (succeeded(made)) *text = reinterpret_cast<char16_t*>(units);
  return made;
}

hresult promote_string_buffer(HSTRING_BUFFER buffer, HSTRING* string) noexcept {
  if (!string) return hr::pointer;
  *string = nullptr;
  // Completes the zero-length path: preallocating 0 units gives a null buffer, and promoting that
  // gives the null handle, which is the empty string.
  if (!buffer) return hr::ok;
  // Success turns the buffer into the string, so it must not be deleted afterwards; after a
  // failure the caller still has to delete it.
  return WindowsPromoteStringBuffer(buffer, string);
}

void delete_string_buffer(HSTRING_BUFFER buffer) noexcept {
  if (buffer) WindowsDeleteStringBuffer(buffer);
}

}  // namespace ombrel
