#include "component/RuntimeString.h"

#include <cstring>
#include <new>
#include <string_view>

#include "ombrel/runtime/Utf.h"

namespace sorvane {

ombrel::hstring RuntimeStringFromText(const char16_t* text) { return ombrel::hstring(std::u16string_view(text)); }

ombrel::hstring Utf8ToRuntimeString(const char* text) {
  const std::size_t bytes = std::strlen(text);
  const std::size_t units = ombrel::utf8_to_utf16(text, bytes, nullptr, 0);
  if (units == 0) return {};
  if (units > UINT32_MAX) throw std::bad_alloc();
  ombrel::hstring_buffer result(static_cast<std::uint32_t>(units));
  ombrel::utf8_to_utf16(text, bytes, result.data(), units);
  return result.promote();
}

}  // namespace sorvane
