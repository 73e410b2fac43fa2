// Encrypts data under the kept table.
#pragma once

#include "core/ByteVector.h"

namespace sorvane {

class IEncryptUseCase {
 public:
  virtual ByteVector Execute(const ByteVector& data) = 0;
  virtual ~IEncryptUseCase() = default;
};

}  // namespace sorvane
