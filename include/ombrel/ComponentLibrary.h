// A component library, loaded by path, and its activation factories.
//
//   auto library = ombrel::component_library::load("/usr/lib/libsorvane.so");  // or libsorvane.dll
//   auto factory = library.activation_factory(u"Ombrel.Sorvane");
//
// A loaded library stays loaded for the rest of the process: a component that
// reports it may unload can still be returning from the last release on one
// of the pool's threads, so no projection object ever unloads it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ombrel/LibraryLoader.h"
#include "ombrel/runtime/ComPtr.h"
#include "ombrel/runtime/HResultError.h"
#include "ombrel/runtime/Utf.h"

namespace ombrel {

class component_library {
 public:
  using get_activation_factory_function = hresult (*)(HSTRING, IActivationFactory**) noexcept;
  using can_unload_now_function = hresult (*)() noexcept;

  // Throws hresult_error: module_not_found (or the system's error) with the
  // loader's message, or procedure_not_found when an entry point is missing.
  static component_library load(const std::string& path) { return component_library(library_loader::open(path)); }

  // The factory of the runtime class `class_name`; throws the library's
  // failure (class_not_available with the name as its message).
  com_ptr<IActivationFactory> activation_factory(std::u16string_view class_name) const {
    const hstring name(class_name);
    com_ptr<IActivationFactory> factory;
    check_hresult(get_activation_factory_(name.get(), factory.put()));
    return factory;
  }

  // True when the library holds no live object (its DllCanUnloadNow).
  bool can_unload_now() const { return can_unload_now_() == hr::ok; }

  get_activation_factory_function get_activation_factory_entry() const noexcept { return get_activation_factory_; }
  can_unload_now_function can_unload_now_entry() const noexcept { return can_unload_now_; }

 private:
  explicit component_library(void* handle)
      : get_activation_factory_(reinterpret_cast<get_activation_factory_function>(symbol(handle, "DllGetActivationFactory"))),
        can_unload_now_(reinterpret_cast<can_unload_now_function>(symbol(handle, "DllCanUnloadNow"))) {}

  static void* symbol(void* handle, const char* name) {
    void* entry = library_loader::symbol(handle, name);
    if (!entry) throw hresult_error(hr::procedure_not_found, to_hstring(std::string("missing entry point ") + name));
    return entry;
  }

  get_activation_factory_function get_activation_factory_;
  can_unload_now_function can_unload_now_;
};

}  // namespace ombrel
