// Counter-mode encryption through the table against the plain reference LEA.
#include <benchmark/benchmark.h>

#include "core/EncryptDataSource.h"
#include "tablegen/IdentityTable.h"
#include "tablegen/ReferenceLea.h"

namespace {

using sorvane::ByteVector;

const sorvane::tablegen::Key kKey{0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                                  0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
const sorvane::tablegen::Block kCounter{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                        0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};

const ByteVector& Table() {
  static const ByteVector table = sorvane::tablegen::MakeIdentityTable(kKey, kCounter);
  return table;
}

void BM_TableEncrypt(benchmark::State& state) {
  const ByteVector data(static_cast<std::size_t>(state.range(0)), 0xA5);
  sorvane::EncryptDataSource source;
  for (auto _ : state) benchmark::DoNotOptimize(source.Encrypt(Table(), data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TableEncrypt)->Arg(16)->Arg(4 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_ReferenceCtr(benchmark::State& state) {
  const ByteVector data(static_cast<std::size_t>(state.range(0)), 0xA5);
  for (auto _ : state) benchmark::DoNotOptimize(sorvane::tablegen::ReferenceCtrEncrypt(kKey, kCounter, data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReferenceCtr)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

