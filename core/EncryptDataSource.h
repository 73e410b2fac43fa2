// Encrypts a message under a cipher table in counter mode. Keeps nothing
// between calls: every call works from its own copy of the table's first
// WorkingCopySize bytes, so any number of calls may run at once.
#pragma once

#include "core/IEncryptDataSource.h"

namespace sorvane {

class EncryptDataSource : public IEncryptDataSource {
 public:
  static constexpr std::size_t MaxLength = 0x7FFFFFFF;

  // The working copy and the ciphertext live in `secrets`.
  explicit EncryptDataSource(SecretMemory& secrets = HeapMemory()) noexcept : memory(secrets) {}

  // Ciphertext exactly as long as `data`. Errors, tested in this order:
  // NativeInvalidArgumentError for a table or data of 2^31 bytes or more, or a
  // table shorter than the cipher reads; NativeEncryptMemoryError when the
  // working copy cannot be obtained; NativeEncryptError for empty data.
  ByteVector Encrypt(const ByteVector& table, const ByteVector& data) override;

  // Throws the error that Encrypt gives for data of `length` bytes when that
  // is 2^31 or more, so that a caller can refuse such data before copying it.
  static void CheckDataLength(std::size_t length);

 private:
  SecretMemory& memory;
};

}  // namespace sorvane
