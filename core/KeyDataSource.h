// Keeps the caller's cipher table. The first table that passes the length and
// signature checks is kept for the object's life; every operation hands out a
// copy. The move from Empty to Loaded publishes a complete private copy with
// one compare-exchange of a pointer: overlapping first loads keep exactly one
// table, a concurrent GetKey sees none or all of it, and no lock is held
// while a table is checked or copied, so a child forked at any moment loads
// and reads without waiting for a thread it does not have.
#pragma once

#include <atomic>

#include "core/IKeyDataSource.h"

namespace sorvane {

class KeyDataSource : public IKeyDataSource {
 public:
  static constexpr std::size_t MaxTableLength = 0x7FFFFFFF;

  // The kept table and every copy handed out live in `secrets`.
  explicit KeyDataSource(SecretMemory& secrets = HeapMemory()) noexcept : memory(secrets) {}
  KeyDataSource(const KeyDataSource&) = delete;
  KeyDataSource& operator=(const KeyDataSource&) = delete;
  ~KeyDataSource() override;

  // Copy of the kept table; NativeTableReadError when none has been accepted.
  ByteVector GetKey() override;
  // Checks and keeps `table` unless one is kept already (then `table` is not
  // looked at); returns a copy of the kept table. NativeInvalidArgumentError
  // for an empty or too long table, NativeTableReadError for a missing signature.
  ByteVector LoadKey(const ByteVector& table) override;

 private:
  SecretMemory& memory;
  // Null while no table is kept; then the kept table, never changed again.
  std::atomic<ByteVector*> table{nullptr};
};

}  // namespace sorvane
