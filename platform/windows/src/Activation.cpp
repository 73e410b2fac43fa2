// Activation factories come from the platform, which finds built-in and
// registered classes alike.
#include "ombrel/runtime/Activation.h"

#include "Platform.h"

namespace ombrel {

hresult get_activation_factory(HSTRING class_name, const guid& interface_id, void** factory) noexcept {
  if (!factory) return hr::pointer;
  *factory = nullptr;
  return RoGetActivationFactory(class_name, platform::iid(interface_id), factory);
}

}  // namespace ombrel
