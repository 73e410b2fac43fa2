#include "core/KeyDataSource.h"

#include "cipher/SecureWipe.h"
#include "core/NativeError.h"
#include "core/TableSignature.h"

namespace sorvane {

KeyDataSource::~KeyDataSource() { SecureWipe(table.data(), table.size()); }

ByteVector KeyDataSource::GetKey() {
  if (!loaded.load(std::memory_order_acquire)) throw NativeTableReadError("no cipher table has been loaded");
  return table;
}

ByteVector KeyDataSource::LoadKey(const ByteVector& candidate) {
  if (loaded.load(std::memory_order_acquire)) return table;
  std::lock_guard lock(loadMutex);
  if (loaded.load(std::memory_order_relaxed)) return table;  // another first load won

  if (candidate.empty()) throw NativeInvalidArgumentError("cipher table is empty");
  if (candidate.size() > MaxTableLength) {
    throw NativeInvalidArgumentError("cipher table is longer than 2147483647 bytes");
  }
  if (!VerifyTableSignature(candidate.data(), static_cast<std::uint32_t>(candidate.size()))) {
    throw NativeTableReadError("cipher table does not carry the expected signature");
  }
  // Both copies are made before anything changes: running out of memory for
  // either leaves the data source Empty.
  ByteVector kept(candidate);
  const ScopedWipe wipeKept(kept);  // if the second copy fails; empty once kept below
  ByteVector returned(kept);
  table = std::move(kept);
  loaded.store(true, std::memory_order_release);
  return returned;
}

}  // namespace sorvane
