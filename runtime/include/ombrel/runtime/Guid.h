// Interface identifiers. Every interface carries its own as `iid`; ours are
// name-based (version 5) identifiers, computed once and written down.
#pragma once

#include <cstdint>

namespace ombrel {

struct guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];

  friend constexpr bool operator==(const guid&, const guid&) = default;
};

template <class Interface>
constexpr const guid& guid_of() noexcept {
  return Interface::iid;
}

}  // namespace ombrel
