// The independent library's LEA-128-CTR on 1 MiB: the speed of a tuned plain LEA.
#include <benchmark/benchmark.h>

#include <cryptopp/lea.h>
#include <cryptopp/modes.h>

#include <cstdint>
#include <vector>

namespace {

void BM_IndependentLeaCtr(benchmark::State& state) {
  const std::vector<std::uint8_t> key(16, 0x0f);
  const std::vector<std::uint8_t> counter(16, 0x10);
  const std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0xA5);
  std::vector<std::uint8_t> out(data.size());
  for (auto _ : state) {
    // Building and keying the cipher inside the loop puts the key setup in the measured time and
    // restarts the counter, so each pass encrypts the same data from the same counter. Keyed once
    // outside, later passes would continue the keystream instead.
    CryptoPP::CTR_Mode<CryptoPP::LEA>::Encryption ctr;
    ctr.SetKeyWithIV(key.data(), key.size(), counter.data(), counter.size());
    ctr.ProcessData(out.data(), data.data(), data.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_IndependentLeaCtr)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
