// The runtime's share of an encryption: a buffer of the ciphertext's size
// made through a DataWriter, then its Base64 text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ombrel/runtime/Activation.h"
#include "ombrel/runtime/Cryptography.h"
#include "ombrel/runtime/Streams.h"

namespace {

using namespace ombrel;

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
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
  return bytes;
}

void BM_EncodeToBase64String(benchmark::State& state) {
  const com_ptr<IBuffer> buffer = BufferOf(Bytes(static_cast<std::size_t>(state.range(0))));
  const auto statics = get_activation_factory<ICryptographicBufferStatics>(class_names::cryptographic_buffer);
  for (auto _ : state) {
    hstring text;
    check_hresult(statics->EncodeToBase64String(buffer.get(), text.put()));
    benchmark::DoNotOptimize(text.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EncodeToBase64String)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_DataWriterBuffer(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = Bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(BufferOf(bytes).get());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DataWriterBuffer)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
