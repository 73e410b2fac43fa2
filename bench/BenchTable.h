// The cipher table and data the benchmarks share: a maker table with random
// encodings (what an application holds), made once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ByteVector.h"
#include "tablegen/ReferenceLea.h"
#include "tablegen/TableMaker.h"

namespace sorvane::bench {

inline const tablegen::Key BenchKey{0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                                    0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
inline const tablegen::Block BenchCounter{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                          0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};

inline const ByteVector& BenchTable() {
  static const ByteVector table = tablegen::MakeTable(
      BenchKey, BenchCounter, tablegen::TableOptions{tablegen::TableOptions::Encodings::Random, 2026});
  return table;
}

inline ByteVector BenchData(std::size_t length) { return ByteVector(length, 0xA5); }

}  // namespace sorvane::bench
