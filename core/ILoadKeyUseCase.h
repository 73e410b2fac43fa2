// Takes a cipher table in; returns normally exactly when a table is kept.
#pragma once

#include "core/ByteVector.h"

namespace sorvane {

class ILoadKeyUseCase {
 public:
  virtual ~ILoadKeyUseCase() = default;
  virtual void Execute(const ByteVector& table) = 0;
};

}  // namespace sorvane
