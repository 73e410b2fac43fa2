#pragma once

#include "component/SorvaneException.h"

namespace sorvane {

// Encryption asked of a cipher object that holds no table yet.
class NotPreparedException : public SorvaneException {
 public:
  static constexpr ombrel::hresult Code = ombrel::make_hresult(0x80040201);
  static constexpr std::u16string_view Message = u"Sorvane is not prepared";
  NotPreparedException();
};

}  // namespace sorvane
