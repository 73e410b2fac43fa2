// Opening the component and making cipher objects.
#include <cstdlib>
#include <new>
#include <string>

#include "capi/CallGuard.h"
#include "capi/Handles.h"
#include "sorvane/sorvane.h"

namespace {

// The path given, else SORVANE_COMPONENT, else the name for the loader to find.
std::string ComponentPath(const char* path) {
  // Only null falls through to the environment: an empty path is passed on as it is, while an
  // empty variable counts as unset.
  if (path) return path;
  if (const char* fromEnvironment = std::getenv("SORVANE_COMPONENT"); fromEnvironment && *fromEnvironment) {
    return fromEnvironment;
  }
  return "libsorvane.so";
}

// Said after the loader's message when the component that a null path stands for cannot be loaded.
constexpr const char* NullPathHint =
    " (with a null path the component is SORVANE_COMPONENT when it is set, else libsorvane.so where the "
    "system's loader looks: LD_LIBRARY_PATH, beside libsorvane-c.so, the system's folders)";

}  // namespace

using sorvane::capi::Fail;
using sorvane::capi::Guarded;

extern "C" sorvane_hresult sorvane_component_open(const char* path, sorvane_component** component) {
  if (!component) return Fail(ombrel::hr::pointer, "component is null");
  *component = nullptr;
  return Guarded([&] {
    try {
      *component = new sorvane_component{ombrel::component_library::load(ComponentPath(path))};
    } catch (const ombrel::hresult_error& e) {
      if (path || e.code() != ombrel::hr::module_not_found) throw;
      throw ombrel::hresult_error(e.code(), ombrel::to_hstring(ombrel::to_string(e.message().view()) + NullPathHint));
    }
  });
}

extern "C" void sorvane_component_close(sorvane_component* component) { delete component; }

extern "C" sorvane_hresult sorvane_cipher_create(const sorvane_component* component, sorvane_cipher** cipher) {
  // Checked before the component, so that every later failure leaves *cipher null.
  if (!cipher) return Fail(ombrel::hr::pointer, "cipher is null");
  *cipher = nullptr;
  if (!component) return Fail(ombrel::hr::pointer, "component is null");
  return Guarded([&] { *cipher = new sorvane_cipher{Ombrel::Sorvane::Create(component->library)}; });
}

extern "C" void sorvane_cipher_close(sorvane_cipher* cipher) { delete cipher; }

// The pointer goes into the calling thread's own string: copy the text before the next call here,
// since even a successful open or create replaces it with "".
extern "C" const char* sorvane_last_message(void) { return sorvane::capi::LastMessage(); }
