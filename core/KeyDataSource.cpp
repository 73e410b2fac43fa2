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
  ByteVector kept(candidate);  // copied before anything changes: a failed copy leaves Empty
  table = std::move(kept);
  loaded.store(true, std::memory_order_release);
  return table;
}

}  // namespace sorvane
