/*
 * Passes table and data by reference to the data source and returns its ciphertext; errors pass
 * through.
 */
#include "core/EncryptRepository.h"

namespace sorvane {

EncryptRepository::EncryptRepository(std::shared_ptr<IEncryptDataSource> source) : dataSource(std::move(source)) {}

ByteVector EncryptRepository::Encrypt(const ByteVector& table, const ByteVector& data) {
  return dataSource->Encrypt(table, data);
}

}  // namespace sorvane
