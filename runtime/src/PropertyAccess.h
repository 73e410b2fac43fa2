// How the runtime's classes answer property and unoffered methods.
#pragma once

#include "ombrel/runtime/Hresult.h"

namespace ombrel {

template <class T>
hresult get_property(const T& field, T* value) noexcept {
  if (!value) return hr::pointer;
  *value = field;
  return hr::ok;
}

template <class T>
hresult put_property(T& field, T value) noexcept {
  field = value;
  return hr::ok;
}

// A method of the platform's table that the runtime does not offer: the out
// value is cleared.
template <class T>
hresult not_offered(T* value) noexcept {
  if (value) *value = T{};
  return hr::not_implemented;
}

}  // namespace ombrel
