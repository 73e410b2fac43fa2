// Encrypts data under a fresh copy of the kept table; errors pass up unchanged.
#pragma once

#include <memory>

#include "core/IEncryptRepository.h"
#include "core/IEncryptUseCase.h"
#include "core/IKeyRepository.h"

namespace sorvane {

class EncryptUseCase : public IEncryptUseCase {
 public:
  EncryptUseCase(std::shared_ptr<IKeyRepository> keyRepository, std::shared_ptr<IEncryptRepository> encryptRepository);
  ByteVector Execute(const ByteVector& data) override;

 private:
  const std::shared_ptr<IKeyRepository> keyRepository;
  const std::shared_ptr<IEncryptRepository> encryptRepository;
};

}  // namespace sorvane
