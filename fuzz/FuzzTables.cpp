/*
 * Builds each table on the first call for it and keeps it in a function-local static, so later
 * calls return the same object.
 */
#include "fuzz/FuzzTables.h"

#include "tablegen/TableMaker.h"

namespace sorvane::fuzz {
namespace {

FuzzTable Make(std::uint8_t keyByte, std::uint8_t counterTail, std::uint64_t seed) {
  FuzzTable made{};
  for (std::size_t i = 0; i < made.key.size(); ++i) made.key[i] = static_cast<std::uint8_t>(keyByte + 17 * i);
  for (std::size_t i = 0; i < 13; ++i) made.counter[i] = static_cast<std::uint8_t>(i);
  made.counter[13] = 0xFF;
  made.counter[14] = 0xFF;
  // From 0xF4, twelve increments carry through both 0xFF bytes and turn byte 12 from 0x0C into
  // 0x0D; from 0x00 that takes 256.
  made.counter[15] = counterTail;
  tablegen::TableOptions options;
  options.seed = seed;
  made.table = tablegen::MakeTable(made.key, made.counter, options);
  return made;
}

}  // namespace

const FuzzTable& FirstFuzzTable() {
  static const FuzzTable table = Make(0x3C, 0xF4, 11);
  return table;
}

const FuzzTable& SecondFuzzTable() {
  static const FuzzTable table = Make(0xA5, 0x00, 12);
  return table;
}

}  // namespace sorvane::fuzz
