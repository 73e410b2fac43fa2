// The key holder's library (libsorvane-keyholder.so), C++ interface: make
// keys and cipher tables, verify a table against its key, and decrypt what
// the component encrypted, with plain LEA-128-CTR.
//
//   using namespace sorvane::keyholder;
//   const Key key = MakeKey();
//   const Counter counter{};                        // the table's first counter block
//   const SecretBytes table = MakeTable(key, counter);
//   ... the application encrypts under `table`, giving Base64 text ...
//   const SecretBytes plaintext = Decrypt(key, table.View(), text);
//
// Secrets (keys, tables, plaintext) live in Key and SecretBytes, which wipe
// their bytes when they are released; every copy the library makes is wiped
// before it is freed. A table is as secret as its key: whoever holds it has
// the key.
//
// Failures are exceptions derived from KeyHolderError (itself a
// std::runtime_error); std::bad_alloc when memory runs out. Messages never
// hold key or table bytes. Every function may be called from any thread at
// once; one Decryptor belongs to one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

#if defined(__GNUC__)
#define SORVANE_KEYHOLDER_API __attribute__((visibility("default")))
#else
#define SORVANE_KEYHOLDER_API
#endif

namespace sorvane::keyholder {

// Overwrites `size` bytes at `data` with zeros in a way the compiler keeps.
SORVANE_KEYHOLDER_API void Wipe(void* data, std::size_t size) noexcept;

// A 128-bit LEA key, wiped when released.
struct Key {
  std::array<std::uint8_t, 16> bytes{};
  ~Key() { Wipe(bytes.data(), bytes.size()); }
};

// A counter block: the big-endian 128-bit number that block 0 of the
// keystream encrypts. A table holds its initial counter plain: it is no secret.
using Counter = std::array<std::uint8_t, 16>;

// Bytes that are wiped when released (a table, a plaintext). Move-only.
class SORVANE_KEYHOLDER_API SecretBytes {
 public:
  SecretBytes() noexcept = default;
  explicit SecretBytes(std::size_t size);  // zeros
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes();

  std::uint8_t* data() noexcept { return bytes_.get(); }
  const std::uint8_t* data() const noexcept { return bytes_.get(); }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::span<const std::uint8_t> View() const noexcept { return {bytes_.get(), size_}; }
  // Keeps the first `size` bytes (no more than it has) and wipes the rest.
  void Shrink(std::size_t size) noexcept;

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

// The library's failures; what() says what is wrong, never a secret.
class SORVANE_KEYHOLDER_API KeyHolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The system's secure random source failed.
class SORVANE_KEYHOLDER_API RandomSourceError : public KeyHolderError {
 public:
  using KeyHolderError::KeyHolderError;
};

// A table just made failed the maker's own check and was not handed out (a
// fault of this library: report it).
class SORVANE_KEYHOLDER_API TableMakingError : public KeyHolderError {
 public:
  using KeyHolderError::KeyHolderError;
};

// The bytes are no table the component can use: shorter than the 248620
// bytes the cipher reads, longer than it accepts, or without the signature
// for their length.
class SORVANE_KEYHOLDER_API NotATableError : public KeyHolderError {
 public:
  using KeyHolderError::KeyHolderError;
};

// The table does not compute LEA-128-CTR under the key: a table of another
// key, or one altered. Decrypting with it would give garbage.
class SORVANE_KEYHOLDER_API WrongKeyError : public KeyHolderError {
 public:
  using KeyHolderError::KeyHolderError;
};

// The Base64 text is not the canonical text of any bytes (RFC 4648 section 4,
// CR and LF ignored): the reason, and the offset of the character that shows
// it (0-based, line ends counted; none for a length that is not a multiple of
// four). what() reads "Base64 text has an invalid character at offset 4: ' '".
class SORVANE_KEYHOLDER_API Base64Error : public KeyHolderError {
 public:
  Base64Error(const char* reason, std::optional<std::uint64_t> offset, char character);
  const char* Reason() const noexcept { return reason_; }
  std::optional<std::uint64_t> Offset() const noexcept { return offset_; }

 private:
  const char* reason_;
  std::optional<std::uint64_t> offset_;
};

// A new key: 16 bytes from the system's secure random source.
SORVANE_KEYHOLDER_API Key MakeKey();

// A cipher table for `key` from the initial counter `counter`, with random
// nibble encodings from the system's secure random source, checked by the
// maker before it is returned (TableMakingError if it fails). Its length is
// part of the result (349229 bytes with this build).
SORVANE_KEYHOLDER_API SecretBytes MakeTable(const Key& key, const Counter& counter);

// Checks that `table` is a table the component accepts and that it computes
// LEA-128-CTR under `key`: through the cipher built into this library, on
// each of its paths, from the table's own initial counter for 64 KiB and a
// tail and from 4096 random counters (about 25 ms). Gives the table's
// initial counter. Throws NotATableError or WrongKeyError.
SORVANE_KEYHOLDER_API Counter VerifyTable(const Key& key, std::span<const std::uint8_t> table);

// Decrypts the Base64 text of a ciphertext that LEA-128-CTR under `key` from
// `counter` made: the plaintext, as long as the ciphertext. Throws Base64Error.
SORVANE_KEYHOLDER_API SecretBytes Decrypt(const Key& key, const Counter& counter, std::string_view base64);

// The same from the table the text was encrypted under: its initial counter,
// once VerifyTable has passed it (a wrong key is an error, not garbage).
SORVANE_KEYHOLDER_API SecretBytes Decrypt(const Key& key, std::span<const std::uint8_t> table,
                                          std::string_view base64);

// Plain LEA-128-CTR of bytes in, bytes out: it decrypts a ciphertext and,
// being its own inverse, encrypts a plaintext.
SORVANE_KEYHOLDER_API SecretBytes DecryptBytes(const Key& key, const Counter& counter,
                                               std::span<const std::uint8_t> data);
SORVANE_KEYHOLDER_API SecretBytes DecryptBytes(const Key& key, std::span<const std::uint8_t> table,
                                               std::span<const std::uint8_t> data);
// The same into the caller's `out`, as long as `data` (std::invalid_argument
// otherwise), which may be `data` itself.
SORVANE_KEYHOLDER_API void DecryptBytes(const Key& key, const Counter& counter, std::span<const std::uint8_t> data,
                                        std::span<std::uint8_t> out);

// Decryption of a long Base64 text in pieces of any length, in memory bounded
// by the piece:
//
//   Decryptor decryptor(key, counter);              // or (key, table)
//   while (... a piece of text ...) {
//     buffer.resize(Decryptor::MaxOutput(piece.size()));
//     write(buffer.data(), decryptor.Update(piece, buffer.data()));
//   }
//   decryptor.Finish();                             // the text is whole and sound
//
// The bytes that Update gives are the plaintext's only once Finish has
// returned: a fault found later (a wrong length, misplaced padding) makes all
// of them worthless, so a caller writes them where they can be discarded (a
// file that gets its name only after Finish). After a failure the Decryptor
// takes no more text.
class SORVANE_KEYHOLDER_API Decryptor {
 public:
  Decryptor(const Key& key, const Counter& counter);
  // Verifies the table first, as VerifyTable does.
  Decryptor(const Key& key, std::span<const std::uint8_t> table);
  Decryptor(Decryptor&&) noexcept;
  Decryptor& operator=(Decryptor&&) noexcept;
  ~Decryptor();

  // At most the bytes that Update writes for a piece of `size` characters.
  static constexpr std::size_t MaxOutput(std::size_t size) noexcept { return size / 4 * 3 + 3; }

  // Decodes and decrypts the next piece of text into `out`, which has room
  // for MaxOutput(text.size()) bytes: how many it wrote. Throws Base64Error
  // for a character outside the alphabet.
  std::size_t Update(std::string_view text, std::uint8_t* out);

  // The text has ended: throws Base64Error if it is not whole and sound.
  void Finish();

  // The table's initial counter, or the counter given.
  const Counter& StartingCounter() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sorvane::keyholder
