#include "tablegen/TableFile.h"

#include <cstdint>
#include <limits>

#include "tablegen/PrivateFile.h"
#include "tablegen/TablegenError.h"

namespace sorvane::tablegen {

void WriteTableFile(const std::filesystem::path& path, const ByteVector& table) {
  if (table.empty()) throw FileError("refusing to write an empty table to '" + path.string() + "'");
  WritePrivateFile(path, table, Overwrite::Replace, "table file");
}

ByteVector ReadTableFile(const std::filesystem::path& path) {
  ByteVector table = ReadWholeFile(path, std::numeric_limits<std::int32_t>::max(), "table file");
  if (table.empty()) throw FileError("table file is empty: '" + path.string() + "'");
  return table;
}

}  // namespace sorvane::tablegen
