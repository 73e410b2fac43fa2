// The two lookup primitives of the table rounds. Both walk one 4096-byte chain
// table of eight steps, handing a carry from step to step. They read only
// bytes of that chain table, whatever the table holds.
#pragma once

#include <cstdint>

namespace sorvane {

// Walks `chainTable` with the eight entry indices j[0..7] (each 0 to 255).
// Carry c mod 4 picks the entry's first byte (0), its second byte (1) or the
// value 0 (2, 3); the picked byte's low nibble is output nibble i and its high
// nibble the next carry. The carry out of the last step is dropped.
std::uint32_t ChainWalk(const std::uint8_t* chainTable, const std::uint8_t (&j)[8]);

// Sum-table walk for (slot, word): index i is 16 * nibble i of x + nibble i of y.
// `chainArea` is the start of the 60 chain tables (working-copy offset 2048).
std::uint32_t LookupSum(const std::uint8_t* chainArea, unsigned slot, unsigned word, std::uint32_t x, std::uint32_t y);

// Rotate-table walk for (slot, word): index i pairs nibbles (i+d+1, i+d) mod 8
// of v, d being 5, 1 and 0 for words 0, 1 and 2 (LEA's ROL 9, ROR 5, ROR 3).
std::uint32_t LookupRotate(const std::uint8_t* chainArea, unsigned slot, unsigned word, std::uint32_t v);

// Window offset d of the rotation of each new state word.
inline constexpr unsigned RotateWindowOffset[3] = {5, 1, 0};

}  // namespace sorvane
