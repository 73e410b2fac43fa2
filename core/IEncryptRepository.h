// Forwards encryption to the encrypt data source.
#pragma once

#include "core/ByteVector.h"

namespace sorvane {

class IEncryptRepository {
 public:
  virtual ~IEncryptRepository() = default;
  virtual ByteVector Encrypt(const ByteVector& table, const ByteVector& data) = 0;
};

}  // namespace sorvane
