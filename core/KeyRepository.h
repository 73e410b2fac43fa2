// Forwards to the one KeyDataSource, unchanged.
#pragma once

#include <memory>

#include "core/IKeyDataSource.h"
#include "core/IKeyRepository.h"

namespace sorvane {

// Holds no table itself: use cases that must see the same table need repositories over the same
// data source, which must not be null.
class KeyRepository : public IKeyRepository {
 public:
  explicit KeyRepository(std::shared_ptr<IKeyDataSource> dataSource);
  ByteVector GetKey() override;
  ByteVector LoadKey(const ByteVector& table) override;

 private:
  const std::shared_ptr<IKeyDataSource> dataSource;
};

}  // namespace sorvane
