// Encryption through the component as an application calls it: the library
// loaded by path, a cipher object prepared with the table, and
// EncryptAsync(...).get() of 1 MiB, alone and on every processor but one at
// once, then N at once against the same N one after another (N = the
// processor count), from bytes and from buffers made beforehand.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BenchTable.h"
#include "bench/ThreadBatch.h"
#include "ombrel/Sorvane.h"

namespace sorvane::bench {
namespace {

const Ombrel::Sorvane& PreparedSorvane() {
  static const ombrel::component_library library = ombrel::component_library::load(SORVANE_LIBRARY_PATH);
  static const Ombrel::Sorvane sorvane = [] {
    Ombrel::Sorvane made = Ombrel::Sorvane::Create(library);
    made.PrepareAsync(BenchTable()).get();
    return made;
  }();
  return sorvane;
}

void BM_EncryptAsync(benchmark::State& state) {
  const ByteVector data = BenchData(static_cast<std::size_t>(state.range(0)));
  const Ombrel::Sorvane& sorvane = PreparedSorvane();
  for (auto _ : state) benchmark::DoNotOptimize(sorvane.EncryptAsync(data).get());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EncryptAsync)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
// Every processor but one calling at once, each thread one call after
// another: the aggregate throughput against one thread's.
BENCHMARK(BM_EncryptAsync)->Arg(1 << 20)->Threads(CallingThreads())->Unit(benchmark::kMillisecond)->UseRealTime();

// N operations started together, then waited for; `start(k)` starts the k-th.
template <typename Start>
void RunConcurrent(benchmark::State& state, Start start) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<ombrel::async_result<ombrel::hstring>> running;
    running.reserve(n);
    for (std::size_t k = 0; k < n; ++k) running.push_back(start(k));
    for (auto& operation : running) benchmark::DoNotOptimize(operation.get());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) << 20);
}

// The same N operations, each waited for before the next starts.
template <typename Start>
void RunSequential(benchmark::State& state, Start start) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    for (std::size_t k = 0; k < n; ++k) benchmark::DoNotOptimize(start(k).get());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) << 20);
}

// From bytes: each call copies 1 MiB into a new buffer, which releasing the
// operation wipes and frees.
void BM_EncryptAsyncConcurrent(benchmark::State& state) {
  const ByteVector data = BenchData(1 << 20);
  RunConcurrent(state, [&](std::size_t) { return PreparedSorvane().EncryptAsync(data); });
}
BENCHMARK(BM_EncryptAsyncConcurrent)->Arg(ProcessorCount())->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncryptAsyncSequential(benchmark::State& state) {
  const ByteVector data = BenchData(1 << 20);
  RunSequential(state, [&](std::size_t) { return PreparedSorvane().EncryptAsync(data); });
}
BENCHMARK(BM_EncryptAsyncSequential)->Arg(ProcessorCount())->Unit(benchmark::kMillisecond)->UseRealTime();

// Over buffers the application made once, beforehand: EncryptAsync of an
// IBuffer alone.
std::vector<ombrel::com_ptr<ombrel::IBuffer>> MadeBuffers(const benchmark::State& state) {
  const ByteVector data = BenchData(1 << 20);
  std::vector<ombrel::com_ptr<ombrel::IBuffer>> buffers;
  for (std::int64_t k = 0; k < state.range(0); ++k) buffers.push_back(ombrel::make_buffer(data));
  return buffers;
}

void BM_EncryptAsyncMadeBuffersConcurrent(benchmark::State& state) {
  const auto buffers = MadeBuffers(state);
  RunConcurrent(state, [&](std::size_t k) { return PreparedSorvane().EncryptAsync(buffers[k].get()); });
}
BENCHMARK(BM_EncryptAsyncMadeBuffersConcurrent)->Arg(ProcessorCount())->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncryptAsyncMadeBuffersSequential(benchmark::State& state) {
  const auto buffers = MadeBuffers(state);
  RunSequential(state, [&](std::size_t k) { return PreparedSorvane().EncryptAsync(buffers[k].get()); });
}
BENCHMARK(BM_EncryptAsyncMadeBuffersSequential)->Arg(ProcessorCount())->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace sorvane::bench
