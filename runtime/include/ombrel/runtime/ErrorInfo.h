// Error information: a reference-counted record of a failure's code and
// message, and each thread's current record.
#pragma once

#include "ombrel/runtime/Export.h"
#include "ombrel/runtime/Unknown.h"

namespace ombrel {

struct IRestrictedErrorInfo : IUnknown {
  static constexpr guid iid{0x27f50ef2, 0x4eef, 0x576c, {0x95, 0xed, 0x14, 0xec, 0xef, 0x80, 0xb3, 0x33}};
  virtual hresult GetErrorCode(hresult* code) noexcept = 0;
  // A new reference to the message; null when the failure has none.
  virtual hresult GetErrorMessage(HSTRING* message) noexcept = 0;

 protected:
  ~IRestrictedErrorInfo() = default;
};

// Makes a new record; it becomes nobody's current information.
OMBREL_RUNTIME_API hresult create_error_info(hresult code, HSTRING message, IRestrictedErrorInfo** info) noexcept;
// Makes `info` the calling thread's current information (null clears it).
OMBREL_RUNTIME_API void set_error_info(IRestrictedErrorInfo* info) noexcept;
// Hands over the calling thread's current information and clears it; null
// when there is none.
OMBREL_RUNTIME_API void take_error_info(IRestrictedErrorInfo** info) noexcept;
// Records a failure on the calling thread: a new record with `code` and
// `message` becomes its current information. `info` may be null.
OMBREL_RUNTIME_API hresult originate_error(hresult code, HSTRING message, IRestrictedErrorInfo** info) noexcept;

}  // namespace ombrel
