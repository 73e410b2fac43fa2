// Counter-mode encryption on one thread: the core's Encrypt (on the path it
// chooses), each named path (plain, portable, AVX2, AVX-512) through the same
// steps as Encrypt, the in-place path as it was before, the independent
// library's LEA-128-CTR on the same data, the rearrangement of a table for
// each vector path, and two plain copies of the kept table (what every call
// pays before its first block). Then the core's Encrypt on every processor at
// once, without and with the waits of a batch.
#include <benchmark/benchmark.h>

#include <cryptopp/lea.h>
#include <cryptopp/modes.h>

#include <cstring>
#include <functional>
#include <memory>

#include "bench/BenchTable.h"
#include "bench/ThreadBatch.h"
#include "cipher/Avx512Blocks.h"
#include "cipher/CipherPath.h"
#include "cipher/CounterMode.h"
#include "cipher/SecureWipe.h"
#include "cipher/TableLayout.h"
#include "cipher/VectorBlocks.h"
#include "core/EncryptDataSource.h"

namespace sorvane::bench {
namespace {

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

std::size_t Length(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)); }

void BM_Encrypt(benchmark::State& state) {
  const ByteVector data = BenchData(Length(state));
  EncryptDataSource source;
  for (auto _ : state) benchmark::DoNotOptimize(source.Encrypt(BenchTable(), data));
  SetBytes(state);
}
BENCHMARK(BM_Encrypt)->Arg(16)->Arg(4 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
// The core alone on every processor at once, and on every one but one (as
// the component's scaling benchmark calls): how far the cipher itself scales.
BENCHMARK(BM_Encrypt)
    ->Arg(1 << 20)
    ->Threads(ProcessorCount())
    ->Threads(CallingThreads())
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The core alone in the shape of the component's concurrent benchmark: N
// calls of 1 MiB started together on N threads and waited for, against the
// same N one after another on one thread.
void BM_EncryptConcurrent(benchmark::State& state) {
  const ByteVector data = BenchData(1 << 20);
  ThreadBatch batch(static_cast<std::size_t>(state.range(0)));
  const std::function<void()> encrypt = [&data] {
    benchmark::DoNotOptimize(EncryptDataSource().Encrypt(BenchTable(), data));
  };
  for (auto _ : state) batch.Run(encrypt);
  state.SetBytesProcessed(state.iterations() * state.range(0) << 20);
}
BENCHMARK(BM_EncryptConcurrent)->Arg(ProcessorCount())->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EncryptSequential(benchmark::State& state) {
  const ByteVector data = BenchData(1 << 20);
  EncryptDataSource source;
  for (auto _ : state) {
    for (std::int64_t k = 0; k < state.range(0); ++k) benchmark::DoNotOptimize(source.Encrypt(BenchTable(), data));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) << 20);
}
BENCHMARK(BM_EncryptSequential)->Arg(ProcessorCount())->UseRealTime()->Unit(benchmark::kMillisecond);

// Encrypt's own steps (one allocation, copy, encoded counter, wipe) with the
// path named instead of chosen.
template <typename Run>
ByteVector EncryptWith(std::size_t scratchSize, const ByteVector& data, Run run) {
  ByteVector result(data.size());
  const std::size_t size = WorkingCopySize + scratchSize;
  const std::unique_ptr<std::uint8_t[]> workingCopy(new std::uint8_t[size]);
  std::memcpy(workingCopy.get(), BenchTable().data(), WorkingCopySize);
  EncodeCounter(workingCopy.get() + InitialCounterOffset, workingCopy.get() + CounterEncodeMapsOffset);
  run(workingCopy.get(), workingCopy.get() + WorkingCopySize, data, result);
  SecureWipe(workingCopy.get(), size);
  return result;
}

void EncryptOnPath(benchmark::State& state, CipherPath path) {
  if (!CipherPathAvailable(path)) {
    state.SkipWithError(path == CipherPath::Avx512 ? "no AVX-512 path on this processor"
                                                   : "no vector path on this processor");
    return;
  }
  const ByteVector data = BenchData(Length(state));
  const auto run = [path](const std::uint8_t* workingCopy, std::uint8_t* scratch, const ByteVector& in,
                          ByteVector& out) {
    EncryptBlocksOn(path, workingCopy, scratch, in.data(), in.size(), out.data());
  };
  for (auto _ : state) benchmark::DoNotOptimize(EncryptWith(CipherPathScratchSize(path), data, run));
  SetBytes(state);
}

void BM_EncryptPlain(benchmark::State& state) { EncryptOnPath(state, CipherPath::Plain); }
void BM_EncryptPortable(benchmark::State& state) { EncryptOnPath(state, CipherPath::Portable); }
void BM_EncryptVector(benchmark::State& state) { EncryptOnPath(state, CipherPath::Vector); }
void BM_EncryptAvx512(benchmark::State& state) { EncryptOnPath(state, CipherPath::Avx512); }

// 16 B, 4 KiB, 1 MiB, and the lengths around the break-evens of both vector
// paths against the portable one and against each other.
void PathLengths(benchmark::internal::Benchmark* b) {
  for (const std::int64_t length : {16, 64, 128, 192, 256, 384, 512, 768, 1 << 10, 2 << 10, 3 << 10, 4 << 10,
                                    6 << 10, 8 << 10, 12 << 10, 16 << 10, 24 << 10, 1 << 20}) {
    b->Arg(length);
  }
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_EncryptPlain)->Arg(16)->Arg(4 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncryptPortable)->Apply(PathLengths);
BENCHMARK(BM_EncryptVector)->Apply(PathLengths);
BENCHMARK(BM_EncryptAvx512)->Apply(PathLengths);

void BM_RearrangeTable(benchmark::State& state) {
  if (!VectorPathAvailable()) {
    state.SkipWithError("no vector path on this processor");
    return;
  }
  const std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[CipherPathScratchSize(CipherPath::Vector)]);
  for (auto _ : state) {
    RearrangeTable(BenchTable().data(), scratch.get(), state.range(0) != 0);
    benchmark::ClobberMemory();
  }
}
// Without and with the compact steps.
BENCHMARK(BM_RearrangeTable)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RearrangeTableWide(benchmark::State& state) {
  if (!Avx512PathAvailable()) {
    state.SkipWithError("no AVX-512 path on this processor");
    return;
  }
  const std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[WideScratchSize]);
  WideScratch* const wide = avx512::AlignedWideScratch(scratch.get());
  for (auto _ : state) {
    avx512::RearrangeTableWide(BenchTable().data(), wide->table);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RearrangeTableWide)->Unit(benchmark::kMicrosecond);

void BM_TwoTableCopies(benchmark::State& state) {
  for (auto _ : state) {
    ByteVector kept = BenchTable();
    ByteVector working(kept.begin(), kept.begin() + WorkingCopySize);
    benchmark::DoNotOptimize(kept.data());
    benchmark::DoNotOptimize(working.data());
  }
}
BENCHMARK(BM_TwoTableCopies)->Unit(benchmark::kMicrosecond);

void BM_CryptoppLeaCtr(benchmark::State& state) {
  const ByteVector data = BenchData(Length(state));
  ByteVector out(data.size());
  for (auto _ : state) {
    CryptoPP::CTR_Mode<CryptoPP::LEA>::Encryption ctr;
    ctr.SetKeyWithIV(BenchKey.data(), BenchKey.size(), BenchCounter.data(), BenchCounter.size());
    ctr.ProcessData(out.data(), data.data(), data.size());
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state);
}
BENCHMARK(BM_CryptoppLeaCtr)->Arg(16)->Arg(4 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_ReferenceCtr(benchmark::State& state) {
  const ByteVector data = BenchData(Length(state));
  for (auto _ : state) benchmark::DoNotOptimize(tablegen::ReferenceCtrEncrypt(BenchKey, BenchCounter, data));
  SetBytes(state);
}
BENCHMARK(BM_ReferenceCtr)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sorvane::bench
