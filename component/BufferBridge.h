// Runtime buffers to byte vectors and back, and buffers to Base64 text, all
// through the platform classes.
#pragma once

#include "core/ByteVector.h"
#include "ombrel/runtime/Buffer.h"
#include "ombrel/runtime/ComPtr.h"
#include "ombrel/runtime/HString.h"

namespace sorvane {

// A copy of exactly the buffer's Length bytes, read in one call, in `memory`.
ByteVector BufferToBytes(ombrel::IBuffer* buffer, SecretMemory& memory);

// A new buffer holding the bytes; its Length is their count.
ombrel::com_ptr<ombrel::IBuffer> BytesToBuffer(const ByteVector& bytes);

// The Base64 text of the buffer's valid bytes.
ombrel::hstring BufferToBase64String(ombrel::IBuffer* buffer);

}  // namespace sorvane
