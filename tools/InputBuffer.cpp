/*
 * Reads the input through the buffer's InputStorage side, then publishes the byte count on its
 * IBuffer side, turning a FileError into the WorkError that the commands report.
 */
#include "tools/InputBuffer.h"

#include <unistd.h>

#include "core/EncryptDataSource.h"
#include "fileio/FileError.h"
#include "tools/CommandLine.h"
#include "tools/MappedBuffer.h"
#include "tools/Streams.h"

namespace sorvane::tools {

ombrel::com_ptr<ombrel::IBuffer> ReadInputBuffer(const std::optional<std::string>& path, const char* what) {
  constexpr std::size_t LargestInput = EncryptDataSource::MaxLength;  // the most the cipher takes
  auto buffer = ombrel::make_self<MappedBuffer>();
  std::size_t size = 0;
  try {
    size = IsStandardStream(path)
               ? fileio::ReadStreamInto(STDIN_FILENO, LargestInput, what, "standard input", *buffer)
               : fileio::ReadInputFileInto(*path, LargestInput, what, *buffer).size;
  } catch (const fileio::FileError& e) {
    throw WorkError(e.what());
  }
  if (size == 0) throw WorkError(std::string(what) + " is empty");
  // Filling the storage leaves the length at 0, so without this call a reader of the buffer would
  // see it as empty.
  ombrel::check_hresult(buffer->put_Length(static_cast<std::uint32_t>(size)));
  return buffer;
}

}  // namespace sorvane::tools
