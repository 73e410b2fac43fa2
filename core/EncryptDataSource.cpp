#include "core/EncryptDataSource.h"

#include <cstring>
#include <memory>

#include "cipher/CipherPath.h"
#include "cipher/CounterMode.h"
#include "cipher/SecureWipe.h"
#include "cipher/TableLayout.h"
#include "core/NativeError.h"

namespace sorvane {
namespace {

// The working copy, and behind it the path's scratch (the rearranged table
// of the vector path): one block, holding the plain middle round keys, wiped
// whole before release.
struct WorkingCopyDeleter {
  SecretMemory* memory;
  std::size_t size;
  void operator()(std::uint8_t* p) const noexcept {
    SecureWipe(p, size);
    memory->Release(p, size);
  }
};
using WorkingCopy = std::unique_ptr<std::uint8_t[], WorkingCopyDeleter>;

}  // namespace

void EncryptDataSource::CheckDataLength(std::size_t length) {
  if (length > MaxLength) throw NativeInvalidArgumentError("data is 2147483648 bytes or longer");
}

ByteVector EncryptDataSource::Encrypt(const ByteVector& table, const ByteVector& data) {
  if (table.size() > MaxLength) throw NativeInvalidArgumentError("cipher table is 2147483648 bytes or longer");
  CheckDataLength(data.size());
  if (table.size() < WorkingCopySize) {
    throw NativeInvalidArgumentError("cipher table is shorter than the 248620 bytes the cipher reads");
  }

  ByteVector result(data.size(), SecretAllocator<std::uint8_t>(memory));
  const CipherPath path = ChooseCipherPath(data.size());
  const std::size_t size = WorkingCopySize + CipherPathScratchSize(path);
  WorkingCopy workingCopy(static_cast<std::uint8_t*>(memory.Allocate(size)), WorkingCopyDeleter{&memory, size});
  if (!workingCopy) throw NativeEncryptMemoryError("could not obtain the working copy of the cipher table");
  std::memcpy(workingCopy.get(), table.data(), WorkingCopySize);
  EncodeCounter(workingCopy.get() + InitialCounterOffset, workingCopy.get() + CounterEncodeMapsOffset);

  if (data.empty()) throw NativeEncryptError("counter-mode encryption of empty data failed with status -1");

  EncryptBlocksOn(path, workingCopy.get(), workingCopy.get() + WorkingCopySize, data.data(), data.size(),
                  result.data());
  return result;
}

}  // namespace sorvane
