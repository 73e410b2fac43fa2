// How evenly the machine runs N busy threads started together: integer work
// on registers alone, no memory and no shared data, in the shape of the
// concurrent benchmarks (N at once and waited for, against N one after
// another). Where this work, too, finishes well short of N times as fast,
// the processors themselves (shared cores of a virtual machine, for one)
// bound every concurrent figure measured on them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>

#include "bench/ThreadBatch.h"

namespace sorvane::bench {
namespace {

// About 9 ms on a 2.5 GHz core: six chains of adds, xors and rotations.
std::uint64_t RegisterWork(std::uint64_t seed) {
  std::uint64_t a = seed, b = seed + 1, c = seed + 2, d = seed + 3, e = seed + 4, f = seed + 5;
  for (int i = 0; i < 12'000'000; ++i) {
    a += b;
    b ^= c;
    c += d;
    d ^= e;
    e += f;
    f ^= a;
    a = (a << 7) | (a >> 57);
    d = (d << 9) | (d >> 55);
    benchmark::DoNotOptimize(f);
  }
  return a ^ b ^ c ^ d ^ e ^ f;
}

void BM_RegisterWorkConcurrent(benchmark::State& state) {
  ThreadBatch batch(static_cast<std::size_t>(state.range(0)));
  const std::function<void()> work = [] { benchmark::DoNotOptimize(RegisterWork(1)); };
  for (auto _ : state) batch.Run(work);
}
BENCHMARK(BM_RegisterWorkConcurrent)->Arg(ProcessorCount())->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RegisterWorkSequential(benchmark::State& state) {
  for (auto _ : state) {
    for (std::int64_t k = 0; k < state.range(0); ++k) benchmark::DoNotOptimize(RegisterWork(1));
  }
}
BENCHMARK(BM_RegisterWorkSequential)->Arg(ProcessorCount())->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvane::bench
