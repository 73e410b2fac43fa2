// One encryption through each of the application's interfaces, 16 B and
// 1 MiB: the C++ projection over a buffer made beforehand (the base of the
// end-to-end ratios), the same returning UTF-8 text, and the C interface
// from bytes, blocking and into a queue (python/benchmarks/call_overhead.py
// measures the Python package
// on the same component). The differences are the layers' cost per call.
// Each also reports the processor time of the whole process per call, the
// pool's threads included (cpu_us).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ombrel/Sorvane.h"
#include "sorvane/sorvane.h"
#include "tablegen/IdentityTable.h"

namespace {

using Bytes = sorvane::ByteVector;

const Bytes& Table() {
  static const Bytes table = sorvane::tablegen::MakeIdentityTable(
      {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0},
      {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f});
  return table;
}

const Ombrel::Sorvane& PreparedProjection() {
  static const ombrel::component_library library = ombrel::component_library::load(SORVANE_LIBRARY_PATH);
  static const Ombrel::Sorvane sorvane = [] {
    Ombrel::Sorvane made = Ombrel::Sorvane::Create(library);
    made.PrepareAsync(Table()).get();
    return made;
  }();
  return sorvane;
}

sorvane_cipher* PreparedCipher() {
  static sorvane_cipher* cipher = [] {
    sorvane_component* component = nullptr;
    sorvane_cipher* made = nullptr;
    if (SORVANE_FAILED(sorvane_component_open(SORVANE_LIBRARY_PATH, &component)) ||
        SORVANE_FAILED(sorvane_cipher_create(component, &made)) ||
        SORVANE_FAILED(sorvane_prepare(made, Table().data(), Table().size())))
      std::abort();
    sorvane_component_close(component);
    return made;
  }();
  return cipher;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);  // every thread of the process, the pool's included
  return usage.ru_minflt;
}

// User and system time of every thread of the process, in microseconds.
double ProcessMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

// What the whole process had spent when a benchmark's loop began.
struct Spent {
  long faults = MinorFaults();
  double cpu_us = ProcessMicroseconds();
};

// The bytes per second, "minor_faults": the page faults of the whole process
// per call since `before`, and "cpu_us": its processor time per call.
void SetCounters(benchmark::State& state, const Spent& before) {
  state.counters["minor_faults"] =
      benchmark::Counter(static_cast<double>(MinorFaults() - before.faults), benchmark::Counter::kAvgIterations);
  state.counters["cpu_us"] =
      benchmark::Counter(ProcessMicroseconds() - before.cpu_us, benchmark::Counter::kAvgIterations);
  SetBytes(state);
}

// Over a buffer made once, beforehand.
void BM_ProjectionEncrypt(benchmark::State& state) {
  const ombrel::com_ptr<ombrel::IBuffer> data =
      ombrel::make_buffer(Bytes(static_cast<std::size_t>(state.range(0)), 0xA5));
  const Ombrel::Sorvane& sorvane = PreparedProjection();
  const Spent before;
  for (auto _ : state) benchmark::DoNotOptimize(sorvane.EncryptAsync(data.get()).get());
  SetCounters(state, before);
}
BENCHMARK(BM_ProjectionEncrypt)->Arg(16)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ProjectionEncryptToUtf8(benchmark::State& state) {
  const ombrel::com_ptr<ombrel::IBuffer> data =
      ombrel::make_buffer(Bytes(static_cast<std::size_t>(state.range(0)), 0xA5));
  const Ombrel::Sorvane& sorvane = PreparedProjection();
  const Spent before;
  for (auto _ : state) benchmark::DoNotOptimize(ombrel::to_string(sorvane.EncryptAsync(data.get()).get().view()));
  SetCounters(state, before);
}
BENCHMARK(BM_ProjectionEncryptToUtf8)->Arg(16)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CInterfaceEncrypt(benchmark::State& state) {
  const Bytes data(static_cast<std::size_t>(state.range(0)), 0xA5);
  sorvane_cipher* cipher = PreparedCipher();
  const Spent before;
  for (auto _ : state) {
    char* text = nullptr;
    std::size_t length = 0;
    if (SORVANE_FAILED(sorvane_encrypt(cipher, data.data(), data.size(), &text, &length))) {
      state.SkipWithError(sorvane_last_message());
      break;
    }
    benchmark::DoNotOptimize(text);
    sorvane_text_free(text);
  }
  SetCounters(state, before);
}
BENCHMARK(BM_CInterfaceEncrypt)->Arg(16)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Into a queue, as an event loop awaits it: a brief wait for the outcome,
// else poll() on the queue's descriptor, then the outcome taken; "slept" is
// the share of calls that the brief wait did not end.
void BM_CInterfaceEncryptQueued(benchmark::State& state) {
  const Bytes data(static_cast<std::size_t>(state.range(0)), 0xA5);
  sorvane_cipher* cipher = PreparedCipher();
  sorvane_queue* queue = nullptr;
  if (SORVANE_FAILED(sorvane_queue_create(&queue))) std::abort();
  pollfd readable{sorvane_queue_descriptor(queue), POLLIN, 0};
  double slept = 0;
  const Spent before;
  for (auto _ : state) {
    if (SORVANE_FAILED(sorvane_encrypt_queued(cipher, data.data(), data.size(), queue, 1))) {
      state.SkipWithError(sorvane_last_message());
      break;
    }
    if (!sorvane_queue_wait_briefly(queue)) ++slept;
    sorvane_outcome outcome;
    while (!sorvane_queue_peek(queue, &outcome)) poll(&readable, 1, -1);
    benchmark::DoNotOptimize(outcome.text);
    sorvane_queue_pop(queue);
  }
  SetCounters(state, before);
  state.counters["slept"] = benchmark::Counter(slept, benchmark::Counter::kAvgIterations);
  sorvane_queue_close(queue);
}
BENCHMARK(BM_CInterfaceEncryptQueued)->Arg(16)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
