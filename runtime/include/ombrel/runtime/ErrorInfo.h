// Error information: a reference-counted record of a failure's code and
// message, and each thread's current record.
#pragma once

#include <cstdint>

#include "ombrel/runtime/Export.h"
#include "ombrel/runtime/HString.h"
#include "ombrel/runtime/Unknown.h"

namespace ombrel {

// Length-prefixed UTF-16 text, as error information hands out its texts;
// null stands for no text. Free it with free_bstr.
using BSTR = char16_t*;
// A copy of `length` code units; null when the memory cannot be had.
OMBREL_RUNTIME_API BSTR allocate_bstr(const char16_t* text, std::uint32_t length) noexcept;
OMBREL_RUNTIME_API void free_bstr(BSTR text) noexcept;
OMBREL_RUNTIME_API std::uint32_t bstr_length(BSTR text) noexcept;

struct IRestrictedErrorInfo : IUnknown {
  static constexpr guid iid{0x82ba7092, 0x4c88, 0x427d, {0xa7, 0xbc, 0x16, 0xdd, 0x93, 0xfe, 0xb6, 0x7e}};
  // The failure's code; `restricted_description` is its own message, and
  // `description` the general text of the code. Texts may be null; the
  // caller frees each with free_bstr.
  virtual hresult GetErrorDetails(BSTR* description, hresult* error, BSTR* restricted_description,
                                  BSTR* capability_sid) noexcept = 0;
  virtual hresult GetReference(BSTR* reference) noexcept = 0;

 protected:
  ~IRestrictedErrorInfo() = default;
};

// The older form of error information, which records carry too.
struct IErrorInfo : IUnknown {
  static constexpr guid iid{0x1cf2b120, 0x547d, 0x101b, {0x8e, 0x65, 0x08, 0x00, 0x2b, 0x2b, 0xd1, 0x19}};
  virtual hresult GetGUID(guid* interface_id) noexcept = 0;
  virtual hresult GetSource(BSTR* source) noexcept = 0;
  virtual hresult GetDescription(BSTR* description) noexcept = 0;
  virtual hresult GetHelpFile(BSTR* help_file) noexcept = 0;
  virtual hresult GetHelpContext(std::uint32_t* help_context) noexcept = 0;

 protected:
  ~IErrorInfo() = default;
};

// Makes a new record; it becomes nobody's current information.
OMBREL_RUNTIME_API hresult create_error_info(hresult code, HSTRING message, IRestrictedErrorInfo** info) noexcept;
// Makes `info` the calling thread's current information (null clears it).
OMBREL_RUNTIME_API void set_error_info(IRestrictedErrorInfo* info) noexcept;
// Hands over the calling thread's current information and clears it; null
// when there is none.
OMBREL_RUNTIME_API void take_error_info(IRestrictedErrorInfo** info) noexcept;
// Records a failure on the calling thread: a record with `code` and
// `message` becomes its current information. `info` may be null.
OMBREL_RUNTIME_API hresult originate_error(hresult code, HSTRING message, IRestrictedErrorInfo** info) noexcept;

// The failure code that `info` records; ok when it cannot be read.
inline hresult error_info_code(IRestrictedErrorInfo* info) noexcept {
  BSTR description = nullptr, message = nullptr, capability = nullptr;
  hresult code = hr::ok;
  if (failed(info->GetErrorDetails(&description, &code, &message, &capability))) code = hr::ok;
  free_bstr(description);
  free_bstr(message);
  free_bstr(capability);
  return code;
}

// The failure's own message that `info` records; empty when there is none
// (or no memory is left to copy it).
inline hstring error_info_message(IRestrictedErrorInfo* info) noexcept {
  BSTR description = nullptr, message = nullptr, capability = nullptr;
  hresult code = hr::ok;
  HSTRING text = nullptr;
  if (succeeded(info->GetErrorDetails(&description, &code, &message, &capability)) && message)
    create_string(message, bstr_length(message), &text);
  free_bstr(description);
  free_bstr(message);
  free_bstr(capability);
  return hstring::attach(text);
}

}  // namespace ombrel
