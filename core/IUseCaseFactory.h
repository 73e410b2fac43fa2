// Builds the use cases of one cipher object over one shared set of repositories.
#pragma once

#include <memory>

#include "core/IEncryptUseCase.h"
#include "core/ILoadKeyUseCase.h"

namespace sorvane {

class IUseCaseFactory {
 public:
  virtual std::shared_ptr<ILoadKeyUseCase> CreateLoadKeyUseCase() = 0;
  virtual std::shared_ptr<IEncryptUseCase> CreateEncryptUseCase() = 0;
  virtual ~IUseCaseFactory() = default;
};

}  // namespace sorvane
