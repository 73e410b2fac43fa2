#include "core/KeyDataSource.h"

#include <memory>

#include "cipher/SecureWipe.h"
#include "core/NativeError.h"
#include "core/TableSignature.h"

namespace sorvane {
namespace {

struct WipeAndDelete {
  void operator()(ByteVector* table) const noexcept {
    SecureWipeContents(*table);
    delete table;
  }
};
using OwnedTable = std::unique_ptr<ByteVector, WipeAndDelete>;

}  // namespace

KeyDataSource::~KeyDataSource() {
  if (ByteVector* kept = table.load(std::memory_order_acquire)) WipeAndDelete{}(kept);
}

ByteVector KeyDataSource::GetKey() {
  const ByteVector* kept = table.load(std::memory_order_acquire);
  if (!kept) throw NativeTableReadError("no cipher table has been loaded");
  return *kept;
}

ByteVector KeyDataSource::LoadKey(const ByteVector& candidate) {
  if (const ByteVector* kept = table.load(std::memory_order_acquire)) return *kept;

  if (candidate.empty()) throw NativeInvalidArgumentError("cipher table is empty");
  if (candidate.size() > MaxTableLength) {
    throw NativeInvalidArgumentError("cipher table is longer than 2147483647 bytes");
  }
  if (!VerifyTableSignature(candidate.data(), static_cast<std::uint32_t>(candidate.size()))) {
    throw NativeTableReadError("cipher table does not carry the expected signature");
  }
  // Both copies are made before anything changes: running out of memory for
  // either leaves the data source Empty.
  OwnedTable fresh(new ByteVector(candidate, SecretAllocator<std::uint8_t>(memory)));
  ByteVector returned(*fresh);
  ByteVector* winner = nullptr;
  if (table.compare_exchange_strong(winner, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
    fresh.release();
    return returned;
  }
  // Another first load kept its table meanwhile: that one stays, this one goes.
  SecureWipeContents(returned);
  return *winner;
}

}  // namespace sorvane
