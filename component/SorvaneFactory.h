// The activation factory of Ombrel.Sorvane: activation without arguments, and
// the static Create that makes cipher objects. It holds nothing but itself.
#pragma once

#include "ombrel/abi/Ombrel.h"
#include "ombrel/runtime/Implements.h"

namespace sorvane {

class SorvaneFactory final
    : public ombrel::implements<SorvaneFactory, ombrel::IActivationFactory, Ombrel::abi::ISorvaneStatics> {
 public:
  static constexpr std::u16string_view runtime_class_name = Ombrel::abi::Sorvane::class_name;

  ombrel::hresult ActivateInstance(ombrel::IInspectable** instance) noexcept override;
  ombrel::hresult Create(Ombrel::abi::ISorvane** result) noexcept override;
};

}  // namespace sorvane
