// The runtime's own error record: a failure's code and message, immutable
// once made, offered as both forms of error information.
#pragma once

#include "ombrel/runtime/ErrorInfo.h"

namespace ombrel {

// A new record holding its own reference to `message`; null when no memory
// is left for it.
IRestrictedErrorInfo* make_error_record(hresult code, HSTRING message) noexcept;

}  // namespace ombrel
