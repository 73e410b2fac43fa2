/*
 * Creates the platform's free-threaded marshaler with `outer` as its controlling object, clearing
 * the caller's pointer before the call.
 */
#include "ombrel/runtime/Marshal.h"

#include "Platform.h"

namespace ombrel {

hresult create_free_threaded_marshaler(IUnknown* outer, IUnknown** marshaler) noexcept {
  if (!marshaler) return hr::pointer;
  *marshaler = nullptr;
  return CoCreateFreeThreadedMarshaler(platform::unknown(outer), reinterpret_cast<::IUnknown**>(marshaler));
}

}  // namespace ombrel
