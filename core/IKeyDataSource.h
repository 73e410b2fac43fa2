// Keeps the caller's cipher table: checked and stored once, handed out as copies.
#pragma once

#include "core/ByteVector.h"

namespace sorvane {

class IKeyDataSource {
 public:
  virtual ByteVector GetKey() = 0;
  virtual ByteVector LoadKey(const ByteVector& table) = 0;
  virtual ~IKeyDataSource() = default;
};

}  // namespace sorvane
