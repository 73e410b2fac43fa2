#include "core/UseCaseFactory.h"

#include "core/EncryptDataSource.h"
#include "core/EncryptRepository.h"
#include "core/EncryptUseCase.h"
#include "core/KeyDataSource.h"
#include "core/KeyRepository.h"
#include "core/LoadKeyUseCase.h"

namespace sorvane {

UseCaseFactory::UseCaseFactory(SecretMemory& memory)
    : keyDataSource(std::make_shared<KeyDataSource>(memory)),
      encryptDataSource(std::make_shared<EncryptDataSource>(memory)),
      keyRepository(std::make_shared<KeyRepository>(keyDataSource)),
      encryptRepository(std::make_shared<EncryptRepository>(encryptDataSource)) {}

std::shared_ptr<ILoadKeyUseCase> UseCaseFactory::CreateLoadKeyUseCase() {
  return std::make_shared<LoadKeyUseCase>(keyRepository);
}

std::shared_ptr<IEncryptUseCase> UseCaseFactory::CreateEncryptUseCase() {
  return std::make_shared<EncryptUseCase>(keyRepository, encryptRepository);
}

}  // namespace sorvane
