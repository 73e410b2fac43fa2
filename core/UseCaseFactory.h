// Wires one KeyDataSource and one EncryptDataSource, each behind its repository,
// to every use case that it hands out.
#pragma once

#include <memory>

#include "core/IEncryptDataSource.h"
#include "core/IEncryptRepository.h"
#include "core/IKeyDataSource.h"
#include "core/IKeyRepository.h"
#include "core/IUseCaseFactory.h"
#include "core/SecretMemory.h"

namespace sorvane {

class UseCaseFactory : public IUseCaseFactory {
 public:
  // Its data sources keep tables, working copies and ciphertext in `memory`.
  explicit UseCaseFactory(SecretMemory& memory = HeapMemory());
  std::shared_ptr<ILoadKeyUseCase> CreateLoadKeyUseCase() override;
  std::shared_ptr<IEncryptUseCase> CreateEncryptUseCase() override;

 private:
  const std::shared_ptr<IKeyDataSource> keyDataSource;
  const std::shared_ptr<IEncryptDataSource> encryptDataSource;
  const std::shared_ptr<IKeyRepository> keyRepository;
  const std::shared_ptr<IEncryptRepository> encryptRepository;
};

}  // namespace sorvane
