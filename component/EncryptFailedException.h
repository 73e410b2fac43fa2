#pragma once

#include "component/SorvaneException.h"

namespace sorvane {

// Any other failure of the core while encrypting.
class EncryptFailedException : public SorvaneException {
 public:
  static constexpr ombrel::hresult Code = ombrel::make_hresult(0x80040303);
  static constexpr std::u16string_view Prefix = u"Failed to encrypt data: ";
  explicit EncryptFailedException(const ombrel::hstring& detail);
};

}  // namespace sorvane
