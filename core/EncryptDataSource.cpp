#include "core/EncryptDataSource.h"

#include <cstring>
#include <memory>
#include <new>

#include "cipher/CounterMode.h"
#include "cipher/SecureWipe.h"
#include "cipher/TableLayout.h"
#include "core/NativeError.h"

namespace sorvane {
namespace {

// The working copy holds the plain middle round keys: wiped before release.
struct WorkingCopyDeleter {
  void operator()(std::uint8_t* p) const {
    SecureWipe(p, WorkingCopySize);
    delete[] p;
  }
};
using WorkingCopy = std::unique_ptr<std::uint8_t[], WorkingCopyDeleter>;

}  // namespace

ByteVector EncryptDataSource::Encrypt(const ByteVector& table, const ByteVector& data) {
  if (table.size() > MaxLength) throw NativeInvalidArgumentError("cipher table is 2147483648 bytes or longer");
  if (data.size() > MaxLength) throw NativeInvalidArgumentError("data is 2147483648 bytes or longer");
  if (table.size() < WorkingCopySize) {
    throw NativeInvalidArgumentError("cipher table is shorter than the 248620 bytes the cipher reads");
  }

  ByteVector result(data.size());
  WorkingCopy workingCopy(new (std::nothrow) std::uint8_t[WorkingCopySize]);
  if (!workingCopy) throw NativeEncryptMemoryError("could not obtain the working copy of the cipher table");
  std::memcpy(workingCopy.get(), table.data(), WorkingCopySize);
  EncodeCounter(workingCopy.get() + InitialCounterOffset, workingCopy.get() + CounterEncodeMapsOffset);

  if (data.empty()) throw NativeEncryptError("counter-mode encryption of empty data failed with status -1");

  EncryptBlocks(workingCopy.get(), data.data(), data.size(), result.data());
  return result;
}

}  // namespace sorvane
