#pragma once

#include "component/SorvaneException.h"

namespace sorvane {

// The core ran out of memory while encrypting.
class EncryptFailedMemoryException : public SorvaneException {
 public:
  static constexpr ombrel::hresult Code = ombrel::make_hresult(0x80040301);
  static constexpr std::u16string_view Prefix = u"Failed to encrypt data: ";
  explicit EncryptFailedMemoryException(const ombrel::hstring& detail);
};

}  // namespace sorvane
