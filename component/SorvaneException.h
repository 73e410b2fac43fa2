// The base of the component's runtime exceptions: an HRESULT and a message,
// originated on the constructing thread. It adds no data.
#pragma once

#include <string_view>

#include "ombrel/runtime/HResultError.h"

namespace sorvane {

class SorvaneException : public ombrel::hresult_error {
 public:
  SorvaneException(ombrel::hresult code, const ombrel::hstring& message);

 protected:
  // One new runtime string: the prefix's code units directly followed by the
  // detail's.
  static ombrel::hstring ComposeMessage(std::u16string_view prefix, const ombrel::hstring& detail);
};

}  // namespace sorvane
