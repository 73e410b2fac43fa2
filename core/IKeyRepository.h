// Forwards table loading and fetching to the key data source.
#pragma once

#include "core/ByteVector.h"

namespace sorvane {

class IKeyRepository {
 public:
  virtual ByteVector GetKey() = 0;
  virtual ByteVector LoadKey(const ByteVector& table) = 0;
  virtual ~IKeyRepository() = default;
};

}  // namespace sorvane
