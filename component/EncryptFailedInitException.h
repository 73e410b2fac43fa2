#pragma once

#include "component/SorvaneException.h"

namespace sorvane {

// The core could not set encryption up.
class EncryptFailedInitException : public SorvaneException {
 public:
  static constexpr ombrel::hresult Code = ombrel::make_hresult(0x80040302);
  static constexpr std::u16string_view Prefix = u"Failed to encrypt data: ";
  explicit EncryptFailedInitException(const ombrel::hstring& detail);
};

}  // namespace sorvane
