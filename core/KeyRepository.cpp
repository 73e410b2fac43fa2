/*
 * Both calls go straight to the data source; the table copies they return are the caller's to
 * wipe.
 */
#include "core/KeyRepository.h"

namespace sorvane {

KeyRepository::KeyRepository(std::shared_ptr<IKeyDataSource> source) : dataSource(std::move(source)) {}
ByteVector KeyRepository::GetKey() { return dataSource->GetKey(); }
ByteVector KeyRepository::LoadKey(const ByteVector& table) { return dataSource->LoadKey(table); }

}  // namespace sorvane
