// The C interface of the key holder's library over its C++ interface: each
// call catches every failure and returns its result, with the message kept
// for the calling thread.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "sorvane/keyholder.h"
#include "sorvane/keyholder/KeyHolder.h"

// Exposes keys, tables and decryption to C callers through plain pointers, sizes and result codes.
// Each call that returns a result checks its pointers first, then does its work in a lambda under
// Guarded, since no C++ exception may cross into C. Small helpers turn the caller's bytes into the
// C++ types, and results go either into the caller's own memory or into a block from Handed, which
// sorvane_keyholder_free must release. Streaming decryption goes through this struct as a handle:
// one of two functions makes it, update feeds it, finish ends the text, and its own free function
// deletes it.
struct sorvane_keyholder_decryptor {
  sorvane::keyholder::Decryptor decryptor;
};

namespace {

using namespace sorvane::keyholder;

// Each thread has its own message, so a failure on one thread never replaces the text another is
// about to read.
thread_local std::string lastMessage;

sorvane_keyholder_result Fail(sorvane_keyholder_result result, const char* message) {
  lastMessage = message;
  return result;
}

// Runs `work`, giving its result and keeping its message.
template <typename Work>
sorvane_keyholder_result Guarded(Work&& work) noexcept {
  try {
    // Cleared before the work, so that a call that succeeds leaves an empty message and not that
    // of an earlier failure.
    lastMessage.clear();
    work();
    return SORVANE_KEYHOLDER_OK;
  } catch (const std::bad_alloc&) {
    // Handlers are tried in order and std::bad_alloc derives from std::exception, so it must be
    // caught above that one to keep its own code.
    return Fail(SORVANE_KEYHOLDER_E_OUT_OF_MEMORY, "out of memory");
  } catch (const RandomSourceError& e) {
    return Fail(SORVANE_KEYHOLDER_E_RANDOM_SOURCE, e.what());
  } catch (const TableMakingError& e) {
    return Fail(SORVANE_KEYHOLDER_E_TABLE_MAKING, e.what());
  } catch (const NotATableError& e) {
    return Fail(SORVANE_KEYHOLDER_E_NOT_A_TABLE, e.what());
  } catch (const WrongKeyError& e) {
    return Fail(SORVANE_KEYHOLDER_E_WRONG_KEY, e.what());
  } catch (const Base64Error& e) {
    // Base64Error derives from KeyHolderError: placed below it, bad text would be reported as
    // SORVANE_KEYHOLDER_E_STATE.
    return Fail(SORVANE_KEYHOLDER_E_BASE64, e.what());
  } catch (const KeyHolderError& e) {
    // A decryptor used again after it failed ends here, since Update and Finish then throw a plain
    // KeyHolderError.
    return Fail(SORVANE_KEYHOLDER_E_STATE, e.what());
  } catch (const std::exception& e) {
    return Fail(SORVANE_KEYHOLDER_E_FAIL, e.what());
  } catch (...) {
    // Guarded is noexcept, so an exception of some other type that got past this point would end
    // the process.
    return Fail(SORVANE_KEYHOLDER_E_FAIL, "an unknown failure");
  }
}

// Runs outside Guarded, and the assignment in Fail replaces any older message: "key" gives "key is
// null". The temporary string lives until Fail has copied its text.
sorvane_keyholder_result NullArgument(const char* name) {
  return Fail(SORVANE_KEYHOLDER_E_ARGUMENT, (std::string(name) + " is null").c_str());
}

// Bytes handed to the caller: their size in a header before them, so that
// sorvane_keyholder_free can wipe them all.
constexpr std::size_t HeaderSize = alignof(std::max_align_t);

// The caller gets a pointer just past the header, which is as long as the strictest basic
// alignment, so the data stays aligned as malloc's block is. With a 16-byte header, 100 bytes take
// a block of 116 and the pointer is 16 bytes in. An empty result still gives a non-null pointer
// that has to be freed.
std::uint8_t* Handed(const SecretBytes& bytes) {
  auto* block = static_cast<std::uint8_t*>(std::malloc(HeaderSize + bytes.size()));
  if (block == nullptr) throw std::bad_alloc();
  const std::size_t size = bytes.size();
  std::memcpy(block, &size, sizeof size);  // the size alone: the header holds no secret
  // memcpy needs valid pointers even for zero bytes, so an empty result skips it, whatever its
  // data() returns.
  if (!bytes.empty()) std::memcpy(block + HeaderSize, bytes.data(), bytes.size());
  return block + HeaderSize;
}

// The caller must have ruled out null. An array parameter such as key[16] is only a pointer, so
// nothing here can check that enough bytes are there.
Key KeyOf(const std::uint8_t* bytes) {
  Key key;
  std::memcpy(key.bytes.data(), bytes, key.bytes.size());
  return key;
}

Counter CounterOf(const std::uint8_t* bytes) {
  Counter counter;
  std::memcpy(counter.data(), bytes, counter.size());
  return counter;
}

// A view, not a copy: the caller's memory must stay in place during the call. Null with size 0
// gives an empty span, which is why the null checks on tables and data let that pair through.
std::span<const std::uint8_t> Span(const void* data, std::size_t size) {
  return {static_cast<const std::uint8_t*>(data), size};
}

// Outputs left null and 0 before any work, so that a failure leaves them so.
void Clear(std::uint8_t** bytes, std::size_t* size) {
  *bytes = nullptr;
  *size = 0;
}

}  // namespace

extern "C" {

const char* sorvane_keyholder_result_name(sorvane_keyholder_result result) {
  switch (result) {
#define SORVANE_NAMED(code) \
  case code:                \
    return #code;
    SORVANE_NAMED(SORVANE_KEYHOLDER_OK)
    SORVANE_NAMED(SORVANE_KEYHOLDER_E_ARGUMENT)
    SORVANE_NAMED(SORVANE_KEYHOLDER_E_OUT_OF_MEMORY)
    SORVANE_NAMED(SORVANE_KEYHOLDER_E_RANDOM_SOURCE)
    SORVANE_NAMED(SORVANE_KEYHOLDER_E_TABLE_MAKING)
    SORVANE_NAMED(SORVANE_KEYHOLDER_E_NOT_A_TABLE)
    SORVANE_NAMED(SORVANE_KEYHOLDER_E_WRONG_KEY)
    SORVANE_NAMED(SORVANE_KEYHOLDER_E_BASE64)
    SORVANE_NAMED(SORVANE_KEYHOLDER_E_STATE)
    SORVANE_NAMED(SORVANE_KEYHOLDER_E_FAIL)
#undef SORVANE_NAMED
  }
  // A C caller can pass a number that is no known code; it gets this text and not a null pointer.
  return "unknown";
}

// Never null, but the pointer is good only until the next call on this thread that changes the
// message; copy the text to keep it.
const char* sorvane_keyholder_last_message(void) { return lastMessage.c_str(); }

const char* sorvane_keyholder_version(void) { return SORVANE_VERSION; }

// Takes only pointers that Handed gave out, as it reads the size from the header in front of them.
// Null is ignored, as with free.
void sorvane_keyholder_free(void* bytes) {
  if (bytes == nullptr) return;
  std::uint8_t* block = static_cast<std::uint8_t*>(bytes) - HeaderSize;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  // The size has to be read before this wipes the header along with the data, and the wipe has to
  // come before the block is released.
  Wipe(block, HeaderSize + size);
  std::free(block);
}

sorvane_keyholder_result sorvane_keyholder_make_key(uint8_t key[16]) {
  if (key == nullptr) return NullArgument("key");
  return Guarded([&] {
    // Made in a local first, so a failing random source leaves the caller's buffer as it was.
    const Key made = MakeKey();
    std::memcpy(key, made.bytes.data(), made.bytes.size());
  });
}

sorvane_keyholder_result sorvane_keyholder_make_table(const uint8_t key[16], const uint8_t counter[16],
                                                      uint8_t** table, size_t* size) {
  if (key == nullptr) return NullArgument("key");
  if (counter == nullptr) return NullArgument("counter");
  if (table == nullptr || size == nullptr) return NullArgument("the table's output");
  // Reached only once the pointers have passed, so a call refused for a null argument leaves both
  // outputs untouched.
  Clear(table, size);
  return Guarded([&] {
    const SecretBytes made = MakeTable(KeyOf(key), CounterOf(counter));
    *table = Handed(made);
    *size = made.size();
  });
}

sorvane_keyholder_result sorvane_keyholder_verify(const uint8_t key[16], const void* table, size_t table_size,
                                                  uint8_t counter[16]) {
  if (key == nullptr) return NullArgument("key");
  // Null with size 0 is not an argument error: the empty table goes on to VerifyTable, which
  // judges it.
  if (table == nullptr && table_size != 0) return NullArgument("table");
  if (counter == nullptr) return NullArgument("counter");
  return Guarded([&] {
    const Counter found = VerifyTable(KeyOf(key), Span(table, table_size));
    // Written only when the table was accepted; after a failure the caller's counter is unchanged.
    std::memcpy(counter, found.data(), found.size());
  });
}

sorvane_keyholder_result sorvane_keyholder_decrypt(const uint8_t key[16], const uint8_t counter[16], const char* text,
                                                   size_t length, uint8_t** plaintext, size_t* size) {
  if (key == nullptr) return NullArgument("key");
  if (counter == nullptr) return NullArgument("counter");
  if (text == nullptr && length != 0) return NullArgument("text");
  if (plaintext == nullptr || size == nullptr) return NullArgument("the plaintext's output");
  Clear(plaintext, size);
  return Guarded([&] {
    // The length bounds the text, so it needs no terminating zero. Decrypt returns only after the
    // final checks, so no part of a faulty text's plaintext is handed out.
    const SecretBytes decrypted = Decrypt(KeyOf(key), CounterOf(counter), std::string_view(text, length));
    *plaintext = Handed(decrypted);
    *size = decrypted.size();
  });
}

sorvane_keyholder_result sorvane_keyholder_decrypt_with_table(const uint8_t key[16], const void* table,
                                                              size_t table_size, const char* text, size_t length,
                                                              uint8_t** plaintext, size_t* size) {
  if (key == nullptr) return NullArgument("key");
  if (table == nullptr && table_size != 0) return NullArgument("table");
  if (text == nullptr && length != 0) return NullArgument("text");
  if (plaintext == nullptr || size == nullptr) return NullArgument("the plaintext's output");
  Clear(plaintext, size);
  return Guarded([&] {
    const SecretBytes decrypted = Decrypt(KeyOf(key), Span(table, table_size), std::string_view(text, length));
    *plaintext = Handed(decrypted);
    *size = decrypted.size();
  });
}

sorvane_keyholder_result sorvane_keyholder_decrypt_bytes(const uint8_t key[16], const uint8_t counter[16],
                                                         const void* data, size_t size, void* out) {
  if (key == nullptr) return NullArgument("key");
  if (counter == nullptr) return NullArgument("counter");
  if ((data == nullptr || out == nullptr) && size != 0) return NullArgument("data or out");
  return Guarded([&] {
    // Both spans get the same size, as DecryptBytes requires, so out must have room for size
    // bytes.
    DecryptBytes(KeyOf(key), CounterOf(counter), Span(data, size), {static_cast<std::uint8_t*>(out), size});
  });
}

sorvane_keyholder_result sorvane_keyholder_decrypt_bytes_with_table(const uint8_t key[16], const void* table,
                                                                    size_t table_size, const void* data, size_t size,
                                                                    void* out) {
  if (key == nullptr) return NullArgument("key");
  if (table == nullptr && table_size != 0) return NullArgument("table");
  if ((data == nullptr || out == nullptr) && size != 0) return NullArgument("data or out");
  return Guarded([&] {
    // Verified before any output is written: a refused table leaves out as it was.
    const Counter counter = VerifyTable(KeyOf(key), Span(table, table_size));
    DecryptBytes(KeyOf(key), counter, Span(data, size), {static_cast<std::uint8_t*>(out), size});
  });
}

sorvane_keyholder_result sorvane_keyholder_decryptor_new(const uint8_t key[16], const uint8_t counter[16],
                                                         sorvane_keyholder_decryptor** decryptor) {
  if (key == nullptr) return NullArgument("key");
  if (counter == nullptr) return NullArgument("counter");
  if (decryptor == nullptr) return NullArgument("decryptor");
  *decryptor = nullptr;
  // If the constructor throws, the new expression frees its memory and the assignment never
  // happens, so the handle stays null. A finished handle belongs to
  // sorvane_keyholder_decryptor_free, not sorvane_keyholder_free, which expects a size header.
  return Guarded([&] { *decryptor = new sorvane_keyholder_decryptor{Decryptor(KeyOf(key), CounterOf(counter))}; });
}

sorvane_keyholder_result sorvane_keyholder_decryptor_new_with_table(const uint8_t key[16], const void* table,
                                                                    size_t table_size,
                                                                    sorvane_keyholder_decryptor** decryptor) {
  if (key == nullptr) return NullArgument("key");
  if (table == nullptr && table_size != 0) return NullArgument("table");
  if (decryptor == nullptr) return NullArgument("decryptor");
  *decryptor = nullptr;
  return Guarded([&] {
    *decryptor = new sorvane_keyholder_decryptor{Decryptor(KeyOf(key), Span(table, table_size))};
  });
}

// The decoder asks for room for length / 4 * 3 + 3 bytes in out, even if it writes fewer: 10
// characters need 9 bytes. After a failure written is 0, though out may already have been written
// to.
sorvane_keyholder_result sorvane_keyholder_decryptor_update(sorvane_keyholder_decryptor* decryptor, const char* text,
                                                            size_t length, void* out, size_t* written) {
  if (decryptor == nullptr) return NullArgument("decryptor");
  if (text == nullptr && length != 0) return NullArgument("text");
  if (out == nullptr || written == nullptr) return NullArgument("out or written");
  *written = 0;
  return Guarded([&] {
    *written = decryptor->decryptor.Update(std::string_view(text, length), static_cast<std::uint8_t*>(out));
  });
}

sorvane_keyholder_result sorvane_keyholder_decryptor_finish(sorvane_keyholder_decryptor* decryptor) {
  if (decryptor == nullptr) return NullArgument("decryptor");
  // Plaintext from earlier updates counts as sound only once this returns SORVANE_KEYHOLDER_OK.
  // The handle still has to be freed.
  return Guarded([&] { decryptor->decryptor.Finish(); });
}

void sorvane_keyholder_decryptor_free(sorvane_keyholder_decryptor* decryptor) { delete decryptor; }

}  // extern "C"
