#pragma once

#include "component/SorvaneException.h"

namespace sorvane {

// The core refused the cipher table.
class KeyLoadFailedException : public SorvaneException {
 public:
  static constexpr ombrel::hresult Code = ombrel::make_hresult(0x80040203);
  static constexpr std::u16string_view Prefix = u"Failed to load table: ";
  explicit KeyLoadFailedException(const ombrel::hstring& detail);
};

}  // namespace sorvane
