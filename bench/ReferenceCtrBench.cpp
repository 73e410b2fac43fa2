// Plain LEA-128-CTR over a whole message, as `sorvane decrypt` computes it:
// the figure its end-to-end time is read against.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "tablegen/ReferenceLea.h"

namespace {

void BM_ReferenceCtr(benchmark::State& state) {
  const sorvane::tablegen::Key key{0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                                   0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
  const sorvane::tablegen::Block counter{};
  const sorvane::ByteVector data(static_cast<std::size_t>(state.range(0)), 0xA5);
  for (auto _ : state) benchmark::DoNotOptimize(sorvane::tablegen::ReferenceCtrEncrypt(key, counter, data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReferenceCtr)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
