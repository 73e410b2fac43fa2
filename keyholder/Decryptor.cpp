// Base64 text in pieces, decoded and decrypted in place as it comes.
#include "cipher/SecureWipe.h"
#include "keyholder/Base64Decoder.h"
#include "keyholder/LeaCtr.h"
#include "sorvane/keyholder/KeyHolder.h"
#include "tablegen/ReferenceLea.h"

namespace sorvane::keyholder {
namespace {

// Joins two stages that keep their place between calls: Base64Decoder turns text into encrypted
// bytes, and LeaCtr decrypts them in the same buffer. State holds both, with the starting counter
// and a failure flag that is never cleared. Pieces go to Update in text order, then Finish reports
// a wrong length or bad padding.
LeaRoundKeys RoundKeysOf(const Key& key) {
  tablegen::Key bytes{};
  std::copy(key.bytes.begin(), key.bytes.end(), bytes.begin());
  const LeaRoundKeys roundKeys = tablegen::LeaKeySchedule(bytes);
  SecureWipeObject(bytes);
  return roundKeys;
}

// The round keys for the stream's constructor, wiped once it has made its own schedule.
struct RoundKeysOnce {
  explicit RoundKeysOnce(const Key& key) : keys(RoundKeysOf(key)) {}
  ~RoundKeysOnce() { SecureWipeObject(keys); }
  LeaRoundKeys keys;
};

}  // namespace

struct Decryptor::State {
  // The temporary lives until the stream's constructor returns, so the keys are readable there and
  // wiped straight after.
  State(const Key& key, const Counter& from) : counter(from), stream(RoundKeysOnce(key).keys, from.data()) {}
  Counter counter;
  LeaCtr stream;
  Base64Decoder decoder;
  bool failed = false;
};

Decryptor::Decryptor(const Key& key, const Counter& counter) : state_(std::make_unique<State>(key, counter)) {}

Decryptor::Decryptor(const Key& key, std::span<const std::uint8_t> table)
    : state_(std::make_unique<State>(key, VerifyTable(key, table))) {}

// Defaulted here, where State is complete, because unique_ptr must be able to delete it.
Decryptor::Decryptor(Decryptor&&) noexcept = default;
Decryptor& Decryptor::operator=(Decryptor&&) noexcept = default;
Decryptor::~Decryptor() = default;

std::size_t Decryptor::Update(std::string_view text, std::uint8_t* out) {
  if (state_->failed) throw KeyHolderError("the decryptor failed earlier and takes no more text");
  try {
    const std::size_t size = state_->decoder.Decode(text.data(), text.size(), out);
    state_->stream.Apply(out, out, size);
    return size;
  } catch (...) {
    // The decoder may have moved past bytes the stream never saw, so later pieces would be
    // decrypted out of step.
    state_->failed = true;
    throw;
  }
}

void Decryptor::Finish() {
  if (state_->failed) throw KeyHolderError("the decryptor failed earlier and takes no more text");
  try {
    state_->decoder.Finish();
  } catch (...) {
    state_->failed = true;
    throw;
  }
}

const Counter& Decryptor::StartingCounter() const noexcept { return state_->counter; }

}  // namespace sorvane::keyholder
