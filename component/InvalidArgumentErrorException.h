#pragma once

#include "component/SorvaneException.h"

namespace sorvane {

// An argument the component refuses, or a table the core refuses as one.
class InvalidArgumentErrorException : public SorvaneException {
 public:
  static constexpr ombrel::hresult Code = ombrel::make_hresult(0x80040202);
  static constexpr std::u16string_view Prefix = u"Invalid argument error: ";
  explicit InvalidArgumentErrorException(const ombrel::hstring& detail);
};

}  // namespace sorvane
