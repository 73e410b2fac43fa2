// Encrypts data under a cipher table in counter mode.
#pragma once

#include "core/ByteVector.h"

namespace sorvane {

class IEncryptDataSource {
 public:
  virtual ~IEncryptDataSource() = default;
  virtual ByteVector Encrypt(const ByteVector& table, const ByteVector& data) = 0;
};

}  // namespace sorvane
