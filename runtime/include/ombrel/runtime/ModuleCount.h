// The count of live objects of one shared library. The counter is hidden, so
// every library (and executable) that includes this header has its own: the
// count behind a library's may-unload answer sees only the objects it made.
#pragma once

#include <atomic>
#include <cstdint>

#include "ombrel/runtime/Export.h"

namespace ombrel {

OMBREL_MODULE_LOCAL inline std::atomic<std::uint32_t>& module_object_count() noexcept {
  static constinit std::atomic<std::uint32_t> count{0};
  return count;
}

// One object of this module: counts itself for as long as it lives.
struct module_object {
  module_object() noexcept { module_object_count().fetch_add(1, std::memory_order_relaxed); }
  module_object(const module_object&) noexcept : module_object() {}
  module_object& operator=(const module_object&) noexcept { return *this; }
  ~module_object() { module_object_count().fetch_sub(1, std::memory_order_release); }
};

}  // namespace ombrel
