#include "ombrel/runtime/Marshal.h"

namespace ombrel {

// No apartments here: every object is called directly from any thread.
hresult create_free_threaded_marshaler(IUnknown*, IUnknown** marshaler) noexcept {
  if (!marshaler) return hr::pointer;
  *marshaler = nullptr;
  return hr::no_interface;
}

}  // namespace ombrel
