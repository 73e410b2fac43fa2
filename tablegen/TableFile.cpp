/*
 * Passes raw table bytes to and from the file helpers and treats an empty table as an error in
 * both directions.
 */
#include "tablegen/TableFile.h"

#include <cstdint>

#include "core/KeyDataSource.h"
#include "fileio/FileError.h"
#include "fileio/InputFile.h"
#include "fileio/PrivateFile.h"

namespace sorvane::tablegen {

void WriteTableFile(const std::filesystem::path& path, const ByteVector& table) {
  if (table.empty()) throw fileio::FileError("refusing to write an empty table to '" + path.string() + "'");
  fileio::WritePrivateFile(path, table, fileio::Overwrite::Replace, "table file");
}

ByteVector ReadTableFile(const std::filesystem::path& path) {
  // Reading is bounded by the component's own length limit, so a longer file fails here.
  ByteVector table = fileio::ReadWholeFile(path, KeyDataSource::MaxTableLength, "table file");
  if (table.empty()) throw fileio::FileError("table file is empty: '" + path.string() + "'");
  return table;
}

}  // namespace sorvane::tablegen
