// The C++ projection of Ombrel.Sorvane. It needs C++20 (coroutines, std::span):
// compile with -std=c++20 or later. The CMake target Sorvane::ombrel_projection
// asks for it; with pkg-config, add the flag yourself.
//
//   auto library = ombrel::component_library::load(path);
//   Ombrel::Sorvane sorvane = Ombrel::Sorvane::Create(library);
//   // on Windows, from the class's registration: Ombrel::Sorvane::Create()
//   sorvane.PrepareAsync(table).get();                    // true, or throws
//   ombrel::hstring text = sorvane.EncryptAsync(data).get();
//   // or, in a coroutine (ombrel::task, Task.h): co_await sorvane.EncryptAsync(data);
//
// Failures are ombrel::hresult_error (code() and message(), e.g. 0x80040203
// "Failed to load table: NativeTableReadError: ...") or std::bad_alloc, both
// std::exception: what() of an hresult_error is its code and message in UTF-8.
//
// One table, one message: every encryption under a table starts from the
// table's initial counter, so two messages under one table share a keystream
// (the XOR of their ciphertexts is the XOR of their plaintexts). A new message
// needs a new table, and so a new object: an object keeps the first table it
// accepts for its whole life, and a later PrepareAsync with another table
// yields true and changes nothing.
//
// The table is a secret: whoever holds it can encrypt under its key and, by
// the shared keystream, read what was encrypted under it. Every copy the
// component and the runtime make is wiped before it is freed; the caller's
// own is the caller's to wipe: after the call for the overloads that take
// bytes (they copy them first), after the operation has ended for a buffer.
//
// Wait for an operation once, with get() or co_await (a second wait fails
// with 0x80000018). Its text goes to the first that takes it: results() after
// that gives the empty string. PrepareAsync's true can be read again.
//
// Threads: an object may be used from any thread, by several at once.
// Completion handlers and resumed coroutines run on the component's pool
// threads (a coroutine goes on after co_await on the thread that ended the
// operation); get() blocks the thread that calls it, a pool thread included.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "ombrel/Buffers.h"
#include "ombrel/ComponentLibrary.h"
#include "ombrel/Task.h"
#include "ombrel/abi/Ombrel.h"
#include "ombrel/runtime/Await.h"

namespace Ombrel {

// The HRESULTs of the component's own failures.
namespace errors {
inline constexpr ombrel::hresult not_prepared = ombrel::make_hresult(0x80040201);
inline constexpr ombrel::hresult invalid_argument = ombrel::make_hresult(0x80040202);
inline constexpr ombrel::hresult key_load_failed = ombrel::make_hresult(0x80040203);
inline constexpr ombrel::hresult encrypt_failed_memory = ombrel::make_hresult(0x80040301);
inline constexpr ombrel::hresult encrypt_failed_init = ombrel::make_hresult(0x80040302);
inline constexpr ombrel::hresult encrypt_failed = ombrel::make_hresult(0x80040303);
}  // namespace errors

class Sorvane {
 public:
  // A new cipher object of the component in `library`.
  static Sorvane Create(const ombrel::component_library& library) {
    return Create(library.activation_factory(abi::Sorvane::class_name).as<abi::ISorvaneStatics>());
  }
  // A new cipher object of the component that the runtime's activation finds
  // for the class: on Windows the platform's, from the class's registration.
  // (The Linux runtime activates only its own classes: load the library.)
  static Sorvane Create() {
    return Create(ombrel::get_activation_factory<abi::ISorvaneStatics>(abi::Sorvane::class_name));
  }

  explicit Sorvane(ombrel::com_ptr<abi::ISorvane> object) noexcept : object_(std::move(object)) {}

  // Yields true once the object keeps a table (the first one it accepted).
  ombrel::async_result<bool> PrepareAsync(ombrel::IBuffer* table) const {
    ombrel::com_ptr<ombrel::IAsyncOperation<bool>> operation;
    ombrel::check_hresult(object_->PrepareAsync(table, operation.put()));
    return ombrel::async_result<bool>(std::move(operation));
  }
  ombrel::async_result<bool> PrepareAsync(std::span<const std::uint8_t> table) const {
    return PrepareAsync(ombrel::make_buffer(table).get());
  }

  // Yields the Base64 text of the ciphertext, as long as the data.
  ombrel::async_result<ombrel::hstring> EncryptAsync(ombrel::IBuffer* data) const {
    ombrel::com_ptr<ombrel::IAsyncOperation<ombrel::HSTRING>> operation;
    ombrel::check_hresult(object_->EncryptAsync(data, operation.put()));
    return ombrel::async_result<ombrel::hstring>(std::move(operation));
  }
  ombrel::async_result<ombrel::hstring> EncryptAsync(std::span<const std::uint8_t> data) const {
    return EncryptAsync(ombrel::make_buffer(data).get());
  }

  abi::ISorvane* abi() const noexcept { return object_.get(); }

 private:
  static Sorvane Create(const ombrel::com_ptr<abi::ISorvaneStatics>& statics) {
    ombrel::com_ptr<abi::ISorvane> made;
    ombrel::check_hresult(statics->Create(made.put()));
    return Sorvane(std::move(made));
  }

  ombrel::com_ptr<abi::ISorvane> object_;
};

}  // namespace Ombrel
