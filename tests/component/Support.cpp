#include "Support.h"

#include <chrono>

#include "core/TableSignature.h"
#include "tablegen/IdentityTable.h"

namespace component_test {

using namespace std::chrono_literals;

const ombrel::component_library& Library() {
  static const ombrel::component_library library = ombrel::component_library::load(SORVANE_LIBRARY_PATH);
  return library;
}

// On Windows through the platform's activation, as an application does it.
Ombrel::Sorvane NewSorvane() {
#if defined(_WIN32)
  return Ombrel::Sorvane::Create();
#else
  return Ombrel::Sorvane::Create(Library());
#endif
}

const sorvane::tablegen::Key& FirstKey() {
  static const sorvane::tablegen::Key key{0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                                          0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
  return key;
}

const sorvane::tablegen::Key& SecondKey() {
  static const sorvane::tablegen::Key key{0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93,
                                          0x23, 0x84, 0x62, 0x64, 0x33, 0x83, 0x27, 0x95};
  return key;
}

const sorvane::tablegen::Block& Counter() {
  // Near the wrap of the low word, so carries across counter words show.
  static const sorvane::tablegen::Block counter{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                0x88, 0x99, 0xaa, 0xbb, 0xff, 0xff, 0xff, 0xfd};
  return counter;
}

const Bytes& FirstTable() {
  static const Bytes table = sorvane::tablegen::MakeIdentityTable(FirstKey(), Counter());
  return table;
}

const Bytes& SecondTable() {
  // Same counter as the first table, so only the key differs between the two.
  static const Bytes table = sorvane::tablegen::MakeIdentityTable(SecondKey(), Counter());
  return table;
}

Bytes TableWithoutSignature() {
  Bytes table = FirstTable();
  const auto positions =
      sorvane::ComputeSignaturePositions(static_cast<std::uint32_t>(table.size()), sorvane::TableSignatureParameters);
  // Flipping one bit always changes the byte, and the work is on a copy, so the shared
  // FirstTable() stays intact.
  table[positions[0]] ^= 0x01;
  return table;
}

Bytes DecodeBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  EXPECT_EQ(text.size() % 4, 0u) << text;
  Bytes bytes;
  std::uint32_t group = 0;
  int bits = 0;
  for (char character : text) {
    if (character == '=') break;
    const auto value = alphabet.find(character);
    EXPECT_NE(value, std::string::npos) << "not Base64: " << character;
    // Each character adds six bits, and a byte leaves once eight are waiting. For "Zm", 25 and 38
    // give 1638 with 12 bits; shifted right by 4 that is 102, 'f', and 4 bits stay for the next
    // character.
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(group >> bits));
    }
  }
  return bytes;
}

Bytes ReferenceCiphertext(const sorvane::tablegen::Key& key, const Bytes& data) {
  // The tables above are built with Counter(), so the reference must start from it too.
  return sorvane::tablegen::ReferenceCtrEncrypt(key, Counter(), data);
}

Bytes Encrypt(const Ombrel::Sorvane& sorvane, const Bytes& data) {
  const std::string text = ombrel::to_string(sorvane.EncryptAsync(data).get());
  // Padded Base64 takes four characters per started group of three bytes: 20 bytes give 28, none
  // give 0.
  EXPECT_EQ(text.size(), 4 * ((data.size() + 2) / 3));
  return DecodeBase64(text);
}

void DropThreadErrorInformation() { ombrel::set_error_info(nullptr); }

bool BecomesUnloadable() {
  DropThreadErrorInformation();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!Library().can_unload_now()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// --- Latch ---

void Latch::Arrive() {
  std::lock_guard guard(lock_);
  // Arrivals after zero are ignored; the unsigned count would otherwise wrap and block later
  // waiters.
  if (count_ > 0 && --count_ == 0) changed_.notify_all();
}

bool Latch::Wait(std::chrono::seconds limit) {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, limit, [this] { return count_ == 0; });
}

// --- GatedBuffer ---

void GatedBuffer::Open() { gate_->Arrive(); }

bool GatedBuffer::WaitUntilReadOffThread() {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, 10s, [this] { return readOffThread_; });
}

ombrel::hresult GatedBuffer::get_Capacity(std::uint32_t* capacity) noexcept {
  *capacity = static_cast<std::uint32_t>(bytes_.size());
  return ombrel::hr::ok;
}

ombrel::hresult GatedBuffer::get_Length(std::uint32_t* length) noexcept {
  // The creating thread never blocks here, so it can read the length and still be free to open the
  // gate.
  if (std::this_thread::get_id() != creator_) {
    {
      // This lock must be released before the gate wait, or WaitUntilReadOffThread could not see
      // the flag while the reader is blocked.
      std::lock_guard guard(lock_);
      readOffThread_ = true;
      changed_.notify_all();
    }
    gate_->Wait(10s);
  }
  *length = static_cast<std::uint32_t>(bytes_.size());
  return ombrel::hr::ok;
}

ombrel::hresult GatedBuffer::put_Length(std::uint32_t) noexcept { return ombrel::hr::not_implemented; }

ombrel::hresult GatedBuffer::Buffer(std::uint8_t** bytes) noexcept {
  // data() of an empty vector may be null; this byte gives callers a non-null pointer to zero
  // valid bytes.
  static std::uint8_t none = 0;
  *bytes = bytes_.empty() ? &none : bytes_.data();
  return ombrel::hr::ok;
}

// --- FailingBuffer ---

ombrel::hresult FailingBuffer::Buffer(std::uint8_t** bytes) noexcept {
  *bytes = nullptr;
  const ombrel::hstring message(message_);
  // Recorded before returning, because the code alone carries no text.
  ombrel::originate_error(code_, message.get(), nullptr);
  return code_;
}

// --- UnmeasurableBuffer ---

ombrel::hresult UnmeasurableBuffer::get_Length(std::uint32_t* length) noexcept {
  *length = 0;
  const ombrel::hstring message(message_);
  ombrel::originate_error(code_, message.get(), nullptr);
  return code_;
}

}  // namespace component_test
