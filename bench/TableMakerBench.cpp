// Cost of making one cipher table, the maker's own check included, and of the
// key holder's verification of one.
#include <benchmark/benchmark.h>

#include "tablegen/RandomSource.h"
#include "tablegen/TableMaker.h"
#include "tablegen/TableVerification.h"

namespace sorvane::tablegen {
namespace {

// Times whole MakeTable calls under three choices of options, and VerifyTable on a table made
// beforehand. The benchmarks share one key and counter, so those that make tables differ only in
// the options they pass.
const Key BenchKey{0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
const Block BenchCounter{};

void BM_MakeTableRandomSystem(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MakeTable(BenchKey, BenchCounter));
}
BENCHMARK(BM_MakeTableRandomSystem)->Unit(benchmark::kMillisecond);

void BM_MakeTableRandomSeeded(benchmark::State& state) {
  // Restarts at 0 on each call of this function and is raised before use, so the passes take seeds
  // 1, 2, 3 and so on: a new seed each pass, the same sequence in every run.
  std::uint64_t seed = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(MakeTable(BenchKey, BenchCounter, TableOptions{TableOptions::Encodings::Random, ++seed}));
  }
}
BENCHMARK(BM_MakeTableRandomSeeded)->Unit(benchmark::kMillisecond);

void BM_MakeTableIdentity(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(MakeTable(BenchKey, BenchCounter, TableOptions{TableOptions::Encodings::Identity, {}}));
  }
}
BENCHMARK(BM_MakeTableIdentity)->Unit(benchmark::kMillisecond);

void BM_VerifyTable(benchmark::State& state) {
  // Made before the loop, outside the timed region, so the figure holds verification alone.
  const ByteVector table = MakeTable(BenchKey, BenchCounter, TableOptions{TableOptions::Encodings::Random, 1});
  SystemRandomSource random;
  for (auto _ : state) benchmark::DoNotOptimize(VerifyTable(table, BenchKey, random));
}
BENCHMARK(BM_VerifyTable)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvane::tablegen
