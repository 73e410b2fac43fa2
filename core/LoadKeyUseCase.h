// Takes a cipher table in through the key repository; errors pass up unchanged.
#pragma once

#include <memory>

#include "core/IKeyRepository.h"
#include "core/ILoadKeyUseCase.h"

namespace sorvane {

class LoadKeyUseCase : public ILoadKeyUseCase {
 public:
  explicit LoadKeyUseCase(std::shared_ptr<IKeyRepository> keyRepository);
  void Execute(const ByteVector& table) override;

 private:
  const std::shared_ptr<IKeyRepository> keyRepository;
};

}  // namespace sorvane
