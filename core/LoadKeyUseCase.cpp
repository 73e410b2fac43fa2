#include "core/LoadKeyUseCase.h"

#include "cipher/SecureWipe.h"

namespace sorvane {

LoadKeyUseCase::LoadKeyUseCase(std::shared_ptr<IKeyRepository> repository) : keyRepository(std::move(repository)) {}

void LoadKeyUseCase::Execute(const ByteVector& table) {
  ByteVector kept = keyRepository->LoadKey(table);  // the copy is not needed: wiped and dropped
  SecureWipe(kept.data(), kept.size());
}

}  // namespace sorvane
