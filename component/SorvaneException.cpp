#include "component/SorvaneException.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace sorvane {

SorvaneException::SorvaneException(ombrel::hresult code, const ombrel::hstring& message)
    : ombrel::hresult_error(code, message) {}

ombrel::hstring SorvaneException::ComposeMessage(std::u16string_view prefix, const ombrel::hstring& detail) {
  const std::u16string_view tail = detail.view();
  const std::size_t length = prefix.size() + tail.size();
  if (length > UINT32_MAX) throw std::bad_alloc();
  ombrel::hstring_buffer message(static_cast<std::uint32_t>(length));
  std::copy(tail.begin(), tail.end(), std::copy(prefix.begin(), prefix.end(), message.data()));
  return message.promote();
}

NotPreparedException::NotPreparedException() : SorvaneException(Code, ombrel::hstring(Message)) {}

InvalidArgumentErrorException::InvalidArgumentErrorException(const ombrel::hstring& detail)
    : SorvaneException(Code, ComposeMessage(Prefix, detail)) {}

KeyLoadFailedException::KeyLoadFailedException(const ombrel::hstring& detail)
    : SorvaneException(Code, ComposeMessage(Prefix, detail)) {}

EncryptFailedMemoryException::EncryptFailedMemoryException(const ombrel::hstring& detail)
    : SorvaneException(Code, ComposeMessage(Prefix, detail)) {}

EncryptFailedInitException::EncryptFailedInitException(const ombrel::hstring& detail)
    : SorvaneException(Code, ComposeMessage(Prefix, detail)) {}

EncryptFailedException::EncryptFailedException(const ombrel::hstring& detail)
    : SorvaneException(Code, ComposeMessage(Prefix, detail)) {}

}  // namespace sorvane
