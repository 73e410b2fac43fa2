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

}  // namespace

using sorvane::capi::Fail;
using sorvane::capi::Guarded;

extern "C" sorvane_hresult sorvane_component_open(const char* path, sorvane_component** component) {
  if (!component) return Fail(ombrel::hr::pointer, "component is null");
  *component = nullptr;
  // The output is already null here, so when loading or allocation throws, the caller gets the
  // code and a null handle.
  return Guarded([&] {
    *component = new sorvane_component{ombrel::component_library::load(ComponentPath(path))};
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
