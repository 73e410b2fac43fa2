// The runtime's share of an encryption: a buffer of the ciphertext's size
// made through a DataWriter, then its Base64 text; and that text as UTF-8,
// against a plain copy of its bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ombrel/runtime/Activation.h"
#include "ombrel/runtime/Cryptography.h"
#include "ombrel/runtime/Streams.h"
#include "ombrel/runtime/Utf.h"

namespace {

using namespace ombrel;

// Each call activates a new writer, fills it and detaches its buffer, so a caller that times this
// function also times the activation and the interface query. WriteBytes takes a 32-bit count, so
// the input must stay below 4 GiB or the cast would drop the high bits of its size.
com_ptr<IBuffer> BufferOf(const std::vector<std::uint8_t>& bytes) {
  com_ptr<IInspectable> instance;
  check_hresult(get_activation_factory<IActivationFactory>(class_names::data_writer)->ActivateInstance(instance.put()));
  const auto writer = instance.as<IDataWriter>();
  check_hresult(writer->WriteBytes(static_cast<std::uint32_t>(bytes.size()), bytes.data()));
  com_ptr<IBuffer> buffer;
  check_hresult(writer->DetachBuffer(buffer.put()));
  return buffer;
}

std::vector<std::uint8_t> Bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // The low byte of i * 131 repeats every 256 positions, and adding i >> 8 shifts each block of
  // 256 by one more. Index 2 gives 262 mod 256 = 6, while index 258 gives 7.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
  return bytes;
}

void BM_EncodeToBase64String(benchmark::State& state) {
  // The buffer and the factory are obtained before the loop, which leaves only the encoding and
  // the handling of its string in the time.
  const com_ptr<IBuffer> buffer = BufferOf(Bytes(static_cast<std::size_t>(state.range(0))));
  const auto statics = get_activation_factory<ICryptographicBufferStatics>(class_names::cryptographic_buffer);
  for (auto _ : state) {
    // Declared inside the loop so that put() receives an empty string on each pass; releasing the
    // previous text is therefore part of the measured time.
    hstring text;
    check_hresult(statics->EncodeToBase64String(buffer.get(), text.put()));
    benchmark::DoNotOptimize(text.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EncodeToBase64String)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_DataWriterBuffer(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = Bytes(static_cast<std::size_t>(state.range(0)));
  // The temporary buffer lives until the end of this statement, so its release is timed along with
  // its making.
  for (auto _ : state) benchmark::DoNotOptimize(BufferOf(bytes).get());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DataWriterBuffer)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// The Base64 text of 1 MiB: 1398104 ASCII units.
hstring Base64Text(std::size_t bytes) {
  const auto statics = get_activation_factory<ICryptographicBufferStatics>(class_names::cryptographic_buffer);
  hstring text;
  // 1 MiB is 3 * 349525 + 1 bytes, which makes 349526 groups of four characters, 1398104 in all.
  check_hresult(statics->EncodeToBase64String(BufferOf(Bytes(bytes)).get(), text.put()));
  return text;
}

void BM_TextToString(benchmark::State& state) {
  const hstring text = Base64Text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(to_string(text.view()));
  // Counts the UTF-16 bytes read, two per unit, or 2796208 per pass for 1 MiB of source data.
  // BM_TextMemcpy counts the same bytes, so the two rates compare directly.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size() * sizeof(char16_t)));
}
BENCHMARK(BM_TextToString)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// memcpy of the same text's bytes into storage made beforehand.
void BM_TextMemcpy(benchmark::State& state) {
  const hstring text = Base64Text(static_cast<std::size_t>(state.range(0)));
  const std::size_t bytes = text.size() * sizeof(char16_t);
  std::vector<char> copy(bytes);
  for (auto _ : state) {
    std::memcpy(copy.data(), text.c_str(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_TextMemcpy)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_TextToHString(benchmark::State& state) {
  const std::string utf8 = to_string(Base64Text(static_cast<std::size_t>(state.range(0))).view());
  for (auto _ : state) benchmark::DoNotOptimize(to_hstring(utf8));
  // Counts UTF-8 bytes, one per character of this ASCII text: half of what BM_TextToString counts
  // for the same text, so equal times show as half the rate here.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(utf8.size()));
}
BENCHMARK(BM_TextToHString)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
