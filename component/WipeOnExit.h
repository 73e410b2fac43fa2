// Overwrites a byte vector with zeros when the scope ends, however it ends:
// a copy of a cipher table is as secret as its key.
#pragma once

#include <string.h>

#include "core/ByteVector.h"

namespace sorvane {

class WipeOnExit {
 public:
  explicit WipeOnExit(ByteVector& bytes) noexcept : bytes_(bytes) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { explicit_bzero(bytes_.data(), bytes_.size()); }

 private:
  ByteVector& bytes_;
};

}  // namespace sorvane
