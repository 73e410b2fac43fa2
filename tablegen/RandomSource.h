// Sources of the randomness that the encodings are drawn from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sorvane::tablegen {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void Fill(std::uint8_t* out, std::size_t size) = 0;

  std::uint8_t NextByte();
  // A uniform value in [0, bound), bound from 1 to 256, without modulo bias.
  unsigned Below(unsigned bound);
};

// The operating system's secure random source (getrandom, or BCryptGenRandom
// on Windows), read in chunks.
class SystemRandomSource final : public RandomSource {
 public:
  SystemRandomSource() = default;
  SystemRandomSource(const SystemRandomSource&) = delete;
  SystemRandomSource& operator=(const SystemRandomSource&) = delete;
  ~SystemRandomSource() override;
  void Fill(std::uint8_t* out, std::size_t size) override;

 private:
  void Refill();
  std::array<std::uint8_t, 512> buffer_{};
  std::size_t used_ = buffer_.size();
};

// A reproducible stream for tests: LEA-128-CTR keystream under a key derived
// from the seed. The same seed gives the same bytes on every machine.
class SeededRandomSource final : public RandomSource {
 public:
  explicit SeededRandomSource(std::uint64_t seed);
  SeededRandomSource(const SeededRandomSource&) = delete;
  SeededRandomSource& operator=(const SeededRandomSource&) = delete;
  ~SeededRandomSource() override;
  void Fill(std::uint8_t* out, std::size_t size) override;

 private:
  std::array<std::array<std::uint32_t, 6>, 24> roundKeys_{};
  std::array<std::uint8_t, 16> counter_{};
  std::array<std::uint8_t, 16> block_{};
  std::size_t used_ = block_.size();
};

}  // namespace sorvane::tablegen
