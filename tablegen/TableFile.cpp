#include "tablegen/TableFile.h"

#include <cstdint>

#include "core/KeyDataSource.h"
#include "tablegen/InputFile.h"
#include "tablegen/PrivateFile.h"
#include "tablegen/TablegenError.h"

namespace sorvane::tablegen {

void WriteTableFile(const std::filesystem::path& path, const ByteVector& table) {
  if (table.empty()) throw FileError("refusing to write an empty table to '" + path.string() + "'");
  WritePrivateFile(path, table, Overwrite::Replace, "table file");
}

ByteVector ReadTableFile(const std::filesystem::path& path) {
  ByteVector table = ReadWholeFile(path, KeyDataSource::MaxTableLength, "table file");
  if (table.empty()) throw FileError("table file is empty: '" + path.string() + "'");
  return table;
}

}  // namespace sorvane::tablegen
