// What a file that is plainly not a cipher table looks like, said in plain
// words, for the line that follows the refusal of such a table.
#pragma once

#include <string>

#include "core/ByteVector.h"

namespace sorvane::tools {

// One sentence on `bytes`, the contents of `name` ("the --table file",
// "'x.bin'"), when they are plainly no cipher table: a key file, Base64 or
// other text, or fewer bytes than the cipher reads. It ends by naming the
// command that makes tables. Empty for bytes that could be a damaged table.
std::string DescribeNonTable(const ByteVector& bytes, const std::string& name);

}  // namespace sorvane::tools
