/*
 * Turns calls of the C interface into Outcomes that a test can compare whole, and runs the same
 * steps through the C++ projection. Expected ciphertext comes from a reference cipher given the
 * same key and counter as the test table. Asynchronous calls pass a Completions object as their
 * context: the callback fills it under a lock while the starting thread waits on it.
 */
#include "Support.h"

#include <chrono>
#include <iomanip>
#include <ostream>

#include "tablegen/TableMaker.h"
#include "tools/Base64.h"

namespace capi_test {

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << "0x" << std::hex << std::setw(8) << std::setfill('0') << outcome.code << std::dec << " \""
             << outcome.text.substr(0, 120) << "\"";
}

const sorvane_component* BuiltComponent() {
  static const Component component = [] {
    sorvane_component* opened = nullptr;
    if (SORVANE_FAILED(sorvane_component_open(SORVANE_LIBRARY_PATH, &opened))) std::abort();
    return Component(opened);
  }();
  return component.get();
}

Cipher NewCipher() {
  sorvane_cipher* cipher = nullptr;
  if (SORVANE_FAILED(sorvane_cipher_create(BuiltComponent(), &cipher))) std::abort();
  return Cipher(cipher);
}

const sorvane::tablegen::Key& TestKey() {
  static const sorvane::tablegen::Key key{0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                                          0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
  return key;
}

const sorvane::tablegen::Block& TestCounter() {
  static const sorvane::tablegen::Block counter{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xff, 0xfe};
  return counter;
}

const Bytes& TestTable() {
  static const Bytes table = sorvane::tablegen::MakeTable(TestKey(), TestCounter(), {.seed = 13});
  return table;
}

Bytes ReferenceCiphertext(const Bytes& data) { return sorvane::tablegen::ReferenceCtrEncrypt(TestKey(), TestCounter(), data); }

Bytes DecodeBase64(const std::string& text) { return sorvane::tools::DecodeBase64(text); }

Outcome Prepare(sorvane_cipher* cipher, const Bytes& table) {
  const sorvane_hresult code = sorvane_prepare(cipher, table.data(), table.size());
  // The message is read straight after the call it belongs to. Tests compare a success with
  // Outcome{}, so code 0 must come with an empty message.
  return {static_cast<std::uint32_t>(code), sorvane_last_message()};
}

Outcome Encrypt(sorvane_cipher* cipher, const Bytes& data) {
  char* text = nullptr;
  std::size_t length = 0;
  const sorvane_hresult code = sorvane_encrypt(cipher, data.data(), data.size(), &text, &length);
  // The text is copied by its length, or the failure's message fetched, before the text is freed
  // below; on failure `text` is not read.
  Outcome outcome{static_cast<std::uint32_t>(code), SORVANE_FAILED(code) ? sorvane_last_message() : std::string(text, length)};
  sorvane_text_free(text);
  return outcome;
}

void Completions::Record(void* context, sorvane_hresult result, const char* text, std::size_t length) {
  auto* self = static_cast<Completions*>(context);
  std::lock_guard guard(self->lock_);
  self->received_.push_back({static_cast<std::uint32_t>(result), std::string(text, length)});
  // Notified with the lock still held, so that the waiter cannot leave WaitFor, and its owner
  // destroy the condition variable, before this call is done with it.
  self->changed_.notify_all();
}

bool Completions::WaitFor(std::size_t count) {
  std::unique_lock guard(lock_);
  // The condition is tested before the first sleep, so completions that came earlier count; false
  // means that two minutes passed with too few.
  return changed_.wait_for(guard, std::chrono::minutes(2), [&] { return received_.size() >= count; });
}

std::vector<Outcome> Completions::Received() {
  std::lock_guard guard(lock_);
  return received_;
}

namespace {

template <class Start>
AsyncCall WaitForOne(Start start) {
  Completions completions;
  AsyncCall call;
  call.started = static_cast<std::uint32_t>(start(&completions));
  // A call that failed to start is not waited for. `completed` is empty then, and also when the
  // wait runs out; `started` tells the two apart.
  if (SORVANE_FAILED(static_cast<sorvane_hresult>(call.started))) return call;
  if (completions.WaitFor(1)) call.completed = completions.Received().front();
  return call;
}

}  // namespace

AsyncCall PrepareAsync(sorvane_cipher* cipher, const Bytes& table) {
  return WaitForOne([&](Completions* completions) {
    return sorvane_prepare_async(cipher, table.data(), table.size(), &Completions::Record, completions);
  });
}

AsyncCall EncryptAsync(sorvane_cipher* cipher, const Bytes& data) {
  return WaitForOne([&](Completions* completions) {
    return sorvane_encrypt_async(cipher, data.data(), data.size(), &Completions::Record, completions);
  });
}

Outcome ProjectionRun(const std::optional<Bytes>& table, const std::optional<Bytes>& data) {
  try {
    // Loaded once. If loading throws, the handlers below report it and the static stays
    // uninitialised, so the next call tries again.
    static const auto library = ombrel::component_library::load(SORVANE_LIBRARY_PATH);
    const Ombrel::Sorvane sorvane = Ombrel::Sorvane::Create(library);
    if (table) sorvane.PrepareAsync(*table).get();
    if (!data) return {};
    return {0, ombrel::to_string(sorvane.EncryptAsync(*data).get().view())};
  } catch (const ombrel::hresult_error& e) {
    return {static_cast<std::uint32_t>(e.code()), ombrel::to_string(e.message().view())};
  } catch (const std::bad_alloc&) {
    return {static_cast<std::uint32_t>(ombrel::hr::out_of_memory), ""};
  }
}

}  // namespace capi_test
