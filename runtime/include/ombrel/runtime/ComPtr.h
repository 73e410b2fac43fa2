// com_ptr<T> owns one reference to an ABI interface.
#pragma once

#include <cstddef>
#include <utility>

#include "ombrel/runtime/Unknown.h"

namespace ombrel {

struct take_ownership_t {};
inline constexpr take_ownership_t take_ownership{};

template <class T>
class com_ptr {
 public:
  com_ptr() noexcept = default;
  com_ptr(std::nullptr_t) noexcept {}  // NOLINT
  // Adds a reference to `pointer`.
  explicit com_ptr(T* pointer) noexcept : pointer_(pointer) { add_ref(); }
  // Adopts a reference that the caller already owns.
  com_ptr(T* pointer, take_ownership_t) noexcept : pointer_(pointer) {}
  com_ptr(const com_ptr& other) noexcept : pointer_(other.pointer_) { add_ref(); }
  com_ptr(com_ptr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  template <class U>
  com_ptr(const com_ptr<U>& other) noexcept : pointer_(other.get()) {  // NOLINT: upcast
    add_ref();
  }
  com_ptr& operator=(com_ptr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~com_ptr() { release(); }

  T* get() const noexcept { return pointer_; }
  T* operator->() const noexcept { return pointer_; }
  T& operator*() const noexcept { return *pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }

  // Releases the current reference and returns the slot for an out-parameter.
  T** put() noexcept {
    reset();
    return &pointer_;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
  T* detach() noexcept { return std::exchange(pointer_, nullptr); }
  void reset() noexcept {
    release();
    pointer_ = nullptr;
  }
  void copy_to(T** out) const noexcept {
    add_ref();
    *out = pointer_;
  }

  // The object's interface U, or null when it has none.
  template <class U>
  com_ptr<U> try_as() const noexcept {
    com_ptr<U> result;
    if (pointer_) pointer_->QueryInterface(guid_of<U>(), result.put_void());
    return result;
  }
  // The object's interface U; throws the failure of QueryInterface.
  template <class U>
  com_ptr<U> as() const;

  friend bool operator==(const com_ptr& a, const com_ptr& b) noexcept { return a.pointer_ == b.pointer_; }
  friend bool operator==(const com_ptr& a, std::nullptr_t) noexcept { return a.pointer_ == nullptr; }

 private:
  void add_ref() const noexcept {
    if (pointer_) pointer_->AddRef();
  }
  void release() noexcept {
    if (pointer_) pointer_->Release();
  }

  T* pointer_ = nullptr;
};

}  // namespace ombrel

#include "ombrel/runtime/HResultError.h"

namespace ombrel {
inline void check_hresult(hresult code);
}

template <class T>
template <class U>
ombrel::com_ptr<U> ombrel::com_ptr<T>::as() const {
  com_ptr<U> result;
  check_hresult(pointer_ ? pointer_->QueryInterface(guid_of<U>(), result.put_void()) : hr::pointer);
  return result;
}
