// What activation without arguments yields: an instance of Ombrel.Sorvane
// with no state and no operation of its own.
#pragma once

#include "ombrel/abi/Ombrel.h"
#include "ombrel/runtime/Implements.h"

namespace sorvane {

class SorvaneInstance final : public ombrel::implements<SorvaneInstance, Ombrel::abi::ISorvane2> {
 public:
  static constexpr std::u16string_view runtime_class_name = Ombrel::abi::Sorvane::class_name;
};

}  // namespace sorvane
