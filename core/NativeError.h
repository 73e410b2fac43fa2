// The core's exception family. what() is the kind's prefix ("<ClassName>: ")
// followed directly by the detail text; every detail text is UTF-8.
#pragma once

#include <exception>
#include <string>

namespace sorvane {

// Common base that handlers catch; never thrown itself.
class NativeError : public std::exception {
 public:
  explicit NativeError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

#define SORVANE_NATIVE_ERROR_KIND(Name)                                          \
  class Name : public NativeError {                                              \
   public:                                                                       \
    static constexpr const char* Prefix = #Name ": ";                            \
    explicit Name(const std::string& detail) : NativeError(Prefix + detail) {}   \
  }

SORVANE_NATIVE_ERROR_KIND(NativeInvalidArgumentError);
SORVANE_NATIVE_ERROR_KIND(NativeTableReadError);
SORVANE_NATIVE_ERROR_KIND(NativeEncryptError);
SORVANE_NATIVE_ERROR_KIND(NativeEncryptMemoryError);
// Mapped by the boundary but raised by no core operation.
SORVANE_NATIVE_ERROR_KIND(NativeEncryptInitError);

#undef SORVANE_NATIVE_ERROR_KIND

}  // namespace sorvane
