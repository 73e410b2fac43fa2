/*
 * Creates the component's objects and hands the caller the reference that detach gives up. The out
 * pointer is cleared before anything can fail, so an error code comes with null.
 */
#include "component/SorvaneFactory.h"

#include "component/SorvaneImpl.h"
#include "component/SorvaneInstance.h"

namespace sorvane {

ombrel::hresult SorvaneFactory::ActivateInstance(ombrel::IInspectable** instance) noexcept {
  if (!instance) return ombrel::hr::pointer;
  *instance = nullptr;
  try {
    auto made = ombrel::make_self<SorvaneInstance>();
    *instance = static_cast<Ombrel::abi::ISorvane2*>(made.detach());
    return ombrel::hr::ok;
  } catch (...) {
    // The method is noexcept, so an escaping exception would end the process; it is returned as an
    // HRESULT instead.
    return ombrel::to_hresult();
  }
}

ombrel::hresult SorvaneFactory::Create(Ombrel::abi::ISorvane** result) noexcept {
  if (!result) return ombrel::hr::pointer;
  *result = nullptr;
  try {
    *result = ombrel::make_self<SorvaneImpl>().detach();
    return ombrel::hr::ok;
  } catch (...) {
    return ombrel::to_hresult();
  }
}

}  // namespace sorvane
