/*
 * Reads the environment variable on the first call and keeps the choice in a static, so later
 * changes to the variable have no effect.
 */
#include "VectorSwitch.h"

#include <cstdlib>
#include <cstring>

namespace ombrel {

vector_switch forced_vector_path() noexcept {
  static const vector_switch forced = [] {
    const char* value = std::getenv("OMBREL_VECTOR_PATH");
    if (value && std::strcmp(value, "portable") == 0) return vector_switch::portable;
    if (value && std::strcmp(value, "avx2") == 0) return vector_switch::avx2;
    return vector_switch::widest;
  }();
  return forced;
}

}  // namespace ombrel
