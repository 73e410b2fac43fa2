// The tool's side of the component: found on disk, loaded and used exactly as
// an application uses it, through the consumer projection.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/ByteVector.h"
#include "ombrel/ComponentLibrary.h"
#include "ombrel/runtime/Buffer.h"
#include "ombrel/runtime/ComPtr.h"
#include "ombrel/runtime/HString.h"

namespace sorvane::tools {

// A failure that the component reported: its HRESULT and message as given,
// and, when not empty, one more line of the command's own in plain words.
class ComponentError : public std::runtime_error {
 public:
  ComponentError(std::int32_t code, const std::string& message, std::string hint = {})
      : std::runtime_error(message), code_(code), hint_(std::move(hint)) {}
  std::int32_t Code() const { return code_; }
  const std::string& Hint() const { return hint_; }

 private:
  std::int32_t code_;
  std::string hint_;
};

// The component library: `option` (--component) when given, else the
// environment variable SORVANE_COMPONENT, else libsorvane.so next to the
// executable or in the library folder beside its own; WorkError, naming both
// folders and how to name the component, when neither holds it. A name
// without a slash that names an existing file is that file, not a name for
// the system's loader to search for.
std::string LocateComponent(const std::optional<std::string>& option);

// The component loaded from `path`; ComponentError with the loader's message
// and a hint that says what `path` is (missing, or no component) when it
// cannot be loaded.
ombrel::component_library LoadComponent(const std::string& path);

// Loads the component, activates "Ombrel.Sorvane", creates a cipher object,
// prepares it with `table` and encrypts `data`: the Base64 text it answers.
// A table the component refuses that is plainly no table (a key file, text,
// a short file) gets a hint that says so.
std::string EncryptWithComponent(const std::string& componentPath, const ByteVector& table, const ByteVector& data);

// The same for data already in a runtime buffer, which is handed to the
// component as it is and released with the operation: the text as the
// component gave it.
ombrel::hstring EncryptWithComponent(const std::string& componentPath, const ByteVector& table,
                                     ombrel::com_ptr<ombrel::IBuffer> data);

}  // namespace sorvane::tools
