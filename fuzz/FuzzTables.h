// The tables every fuzz target starts from: made once per process by the
// table maker with random encodings from fixed seeds, never per input.
#pragma once

#include "core/ByteVector.h"
#include "tablegen/ReferenceLea.h"

namespace sorvane::fuzz {

struct FuzzTable {
  tablegen::Key key;
  tablegen::Block counter;
  ByteVector table;
};

// Two tables of different keys; the first one's counter runs into a carry
// over three bytes within its first sixteen blocks.
const FuzzTable& FirstFuzzTable();
const FuzzTable& SecondFuzzTable();

}  // namespace sorvane::fuzz
