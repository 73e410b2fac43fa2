// The name of each code that the C interface returns, as its header spells it.
#include "sorvane/sorvane.h"

namespace {

struct NamedResult {
  sorvane_hresult code;
  const char* name;
};

// The # operator takes its argument as written, before macro expansion, so the text is the
// constant's name even where the header defines it as a macro.
#define SORVANE_NAMED(code) {code, #code}
constexpr NamedResult Names[] = {
    SORVANE_NAMED(SORVANE_S_OK),
    SORVANE_NAMED(SORVANE_E_NOT_PREPARED),
    SORVANE_NAMED(SORVANE_E_INVALID_ARGUMENT),
    SORVANE_NAMED(SORVANE_E_KEY_LOAD_FAILED),
    SORVANE_NAMED(SORVANE_E_ENCRYPT_FAILED_MEMORY),
    SORVANE_NAMED(SORVANE_E_ENCRYPT_FAILED_INIT),
    SORVANE_NAMED(SORVANE_E_ENCRYPT_FAILED),
    SORVANE_NAMED(SORVANE_E_OUT_OF_MEMORY),
    SORVANE_NAMED(SORVANE_E_CLASS_NOT_AVAILABLE),
    SORVANE_NAMED(SORVANE_E_MODULE_NOT_FOUND),
    SORVANE_NAMED(SORVANE_E_PROCEDURE_NOT_FOUND),
    SORVANE_NAMED(SORVANE_E_POINTER),
    SORVANE_NAMED(SORVANE_E_TOO_MANY_BYTES),
    SORVANE_NAMED(SORVANE_E_FAIL),
};
#undef SORVANE_NAMED

}  // namespace

extern "C" const char* sorvane_result_name(sorvane_hresult result) {
  // The first match wins, so if two constants shared a value, the earlier entry would name both.
  for (const NamedResult& named : Names) {
    if (named.code == result) return named.name;
  }
  // Never null; like the names, it is a string literal that the caller must not free.
  return "unknown";
}
