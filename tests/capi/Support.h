// What the C interface tests share: the loaded component through the C
// interface and through the C++ projection, tables, and outcomes of calls.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ombrel/Sorvane.h"
#include "sorvane/sorvane.h"
#include "tablegen/ReferenceLea.h"
#include "tests/support/RandomBytes.h"

namespace capi_test {

using Bytes = sorvane::ByteVector;

// The code and text of a finished call: the Base64 text on success, the
// message on failure.
struct Outcome {
  std::uint32_t code = 0;
  std::string text;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};
std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

// Owning handles.
struct ComponentCloser {
  void operator()(sorvane_component* component) const noexcept { sorvane_component_close(component); }
};
struct CipherCloser {
  void operator()(sorvane_cipher* cipher) const noexcept { sorvane_cipher_close(cipher); }
};
using Component = std::unique_ptr<sorvane_component, ComponentCloser>;
using Cipher = std::unique_ptr<sorvane_cipher, CipherCloser>;

// The component built here, opened by path, and a new cipher of it.
const sorvane_component* BuiltComponent();
Cipher NewCipher();

const sorvane::tablegen::Key& TestKey();
const sorvane::tablegen::Block& TestCounter();
// A table of TestKey() and TestCounter() with random encodings.
const Bytes& TestTable();
using sorvane::test::RandomBytes;
Bytes ReferenceCiphertext(const Bytes& data);
Bytes DecodeBase64(const std::string& text);

// Blocking calls of the C interface.
Outcome Prepare(sorvane_cipher* cipher, const Bytes& table);
Outcome Encrypt(sorvane_cipher* cipher, const Bytes& data);

// Collects the completions of asynchronous calls and counts them.
class Completions {
 public:
  static void Record(void* context, sorvane_hresult result, const char* text, std::size_t length);
  // Waits (generously) until `count` completions have come.
  bool WaitFor(std::size_t count);
  std::vector<Outcome> Received();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Outcome> received_;
};

// One asynchronous call, waited for. `started` is the starting call's code.
struct AsyncCall {
  std::uint32_t started = 0;
  std::optional<Outcome> completed;
};
AsyncCall PrepareAsync(sorvane_cipher* cipher, const Bytes& table);
AsyncCall EncryptAsync(sorvane_cipher* cipher, const Bytes& data);

// The same steps through the C++ projection, as its failures read.
Outcome ProjectionRun(const std::optional<Bytes>& table, const std::optional<Bytes>& data);

}  // namespace capi_test
