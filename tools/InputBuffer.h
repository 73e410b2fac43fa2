// The data to encrypt, read straight into the runtime buffer that is handed
// to the component: no copy of it is made on the way.
#pragma once

#include <optional>
#include <string>

#include "ombrel/runtime/Buffer.h"
#include "ombrel/runtime/ComPtr.h"

namespace sorvane::tools {

// The whole input, from a file, a stream, or standard input ("-" or none), at
// most as long as the cipher takes; WorkError when it cannot be read, is too
// long or is empty. The buffer is the command's own (tools/MappedBuffer.h).
ombrel::com_ptr<ombrel::IBuffer> ReadInputBuffer(const std::optional<std::string>& path, const char* what);

}  // namespace sorvane::tools
