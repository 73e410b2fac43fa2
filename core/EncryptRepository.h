// Forwards to the one EncryptDataSource, unchanged.
#pragma once

#include <memory>

#include "core/IEncryptDataSource.h"
#include "core/IEncryptRepository.h"

namespace sorvane {

// Shares ownership of its source, which is fixed at construction and must not be null, because
// Encrypt calls through it without a check.
class EncryptRepository : public IEncryptRepository {
 public:
  explicit EncryptRepository(std::shared_ptr<IEncryptDataSource> dataSource);
  ByteVector Encrypt(const ByteVector& table, const ByteVector& data) override;

 private:
  const std::shared_ptr<IEncryptDataSource> dataSource;
};

}  // namespace sorvane
