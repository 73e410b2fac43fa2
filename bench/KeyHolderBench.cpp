// The key holder's library against Crypto++ (Debian's libcrypto++-dev) on the
// same core: plain LEA-128-CTR of 1 MiB on the path the switch leaves
// (SORVANE_CIPHER_PATH=avx2 forces the AVX2 one), verification of a maker
// table, and the program that `sorvane decrypt` of a Base64 file is read
// against: Crypto++ CTR and a plain scalar Base64 decoder, reading the file
// named by SORVANE_BENCH_BASE64_FILE a piece at a time and writing the
// plaintext beside it, as the command does.
#include <benchmark/benchmark.h>
#include <cryptopp/lea.h>
#include <cryptopp/modes.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "keyholder/LeaPath.h"
#include "sorvane/keyholder/KeyHolder.h"

namespace {

using namespace sorvane::keyholder;

const Key& BenchKey() {
  static const Key key{{0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0}};
  return key;
}
constexpr Counter BenchCounter{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

void Bytes(benchmark::State& state, std::int64_t size) {
  state.SetBytesProcessed(state.iterations() * size);
  state.SetLabel(LeaPathName(ChooseLeaPath()));
}

// Into the caller's buffer, as Crypto++ below writes into one.
void BM_KeyHolderDecryptBytes(benchmark::State& state) {
  const std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0xA5);
  std::vector<std::uint8_t> out(data.size());
  for (auto _ : state) {
    DecryptBytes(BenchKey(), BenchCounter, data, out);
    benchmark::DoNotOptimize(out.data());
  }
  Bytes(state, state.range(0));
}
BENCHMARK(BM_KeyHolderDecryptBytes)->Arg(4096)->Arg(1 << 20);

// Into a new SecretBytes, allocated, zeroed and wiped each call.
void BM_KeyHolderDecryptBytesAllocating(benchmark::State& state) {
  const std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0xA5);
  for (auto _ : state) benchmark::DoNotOptimize(DecryptBytes(BenchKey(), BenchCounter, data));
  Bytes(state, state.range(0));
}
BENCHMARK(BM_KeyHolderDecryptBytesAllocating)->Arg(1 << 20);

void BM_CryptoppLeaCtr(benchmark::State& state) {
  const std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0xA5);
  std::vector<std::uint8_t> out(data.size());
  for (auto _ : state) {
    CryptoPP::CTR_Mode<CryptoPP::LEA>::Encryption ctr;
    ctr.SetKeyWithIV(BenchKey().bytes.data(), 16, BenchCounter.data(), 16);
    ctr.ProcessData(out.data(), data.data(), data.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CryptoppLeaCtr)->Arg(4096)->Arg(1 << 20);

void BM_KeyHolderVerifyTable(benchmark::State& state) {
  const SecretBytes table = MakeTable(BenchKey(), BenchCounter);
  for (auto _ : state) benchmark::DoNotOptimize(VerifyTable(BenchKey(), table.View()));
}
BENCHMARK(BM_KeyHolderVerifyTable)->Unit(benchmark::kMillisecond);

// A plain scalar decoder of canonical Base64 without line ends: four
// characters at a time through one table, any other character refused.
class ScalarBase64 {
 public:
  ScalarBase64() {
    values_.fill(0xFF);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint8_t v = 0; v < 64; ++v) values_[static_cast<unsigned char>(alphabet[v])] = v;
  }
  // Whole groups of `text` (a multiple of four characters) into `out`: the
  // bytes written, or -1 for a character outside the alphabet. A last group
  // with padding is decoded by Finish.
  long Decode(const std::uint8_t* text, std::size_t size, std::uint8_t* out) const {
    std::uint8_t* start = out;
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
      if (text[at + 3] == '=') return Last(text + at, start, out);
      const std::uint32_t a = values_[text[at]], b = values_[text[at + 1]], c = values_[text[at + 2]],
                          d = values_[text[at + 3]];
      if ((a | b | c | d) > 63) return -1;
      const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
      out[0] = static_cast<std::uint8_t>(group >> 16);
      out[1] = static_cast<std::uint8_t>(group >> 8);
      out[2] = static_cast<std::uint8_t>(group);
      out += 3;
    }
    return out - start;
  }

 private:
  long Last(const std::uint8_t* group, std::uint8_t* start, std::uint8_t* out) const {
    const std::uint32_t a = values_[group[0]], b = values_[group[1]];
    if ((a | b) > 63) return -1;
    *out++ = static_cast<std::uint8_t>(a << 2 | b >> 4);
    if (group[2] != '=') {
      const std::uint32_t c = values_[group[2]];
      if (c > 63) return -1;
      *out++ = static_cast<std::uint8_t>(b << 4 | c >> 2);
    }
    return out - start;
  }
  std::array<std::uint8_t, 256> values_;
};

void BM_CryptoppCtrScalarBase64File(benchmark::State& state) {
  const char* path = std::getenv("SORVANE_BENCH_BASE64_FILE");
  if (path == nullptr) return state.SkipWithError("SORVANE_BENCH_BASE64_FILE names no file");
  const std::string outPath = std::string(path) + ".cryptopp.out";
  constexpr std::size_t Piece = 256 * 1024;  // a multiple of four, as the file has no line ends
  std::vector<std::uint8_t> text(Piece), plain(Piece / 4 * 3);
  const ScalarBase64 base64;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const int in = ::open(path, O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    CryptoPP::CTR_Mode<CryptoPP::LEA>::Encryption ctr;
    ctr.SetKeyWithIV(BenchKey().bytes.data(), 16, BenchCounter.data(), 16);
    for (;;) {
      const ssize_t got = ::read(in, text.data(), Piece);
      if (got <= 0) break;
      // The file's newline at its end is no group.
      const std::size_t size = static_cast<std::size_t>(got) / 4 * 4;
      const long decoded = base64.Decode(text.data(), size, plain.data());
      if (decoded < 0) return state.SkipWithError("the file is not Base64");
      ctr.ProcessData(plain.data(), plain.data(), static_cast<std::size_t>(decoded));
      if (::write(out, plain.data(), static_cast<std::size_t>(decoded)) != decoded) {
        return state.SkipWithError("write failed");
      }
      bytes += decoded;
    }
    ::close(in);
    ::close(out);
  }
  ::unlink(outPath.c_str());
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CryptoppCtrScalarBase64File)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
