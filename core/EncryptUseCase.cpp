#include "core/EncryptUseCase.h"

#include "cipher/SecureWipe.h"

namespace sorvane {

EncryptUseCase::EncryptUseCase(std::shared_ptr<IKeyRepository> keys, std::shared_ptr<IEncryptRepository> encrypt)
    : keyRepository(std::move(keys)), encryptRepository(std::move(encrypt)) {}

ByteVector EncryptUseCase::Execute(const ByteVector& data) {
  ByteVector table = keyRepository->GetKey();
  const ScopedWipe wipe(table);  // the copy is key material, released on every path
  return encryptRepository->Encrypt(table, data);
}

}  // namespace sorvane
