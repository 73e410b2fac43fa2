// Overwrites key material before its memory is released. memset is called
// through a volatile pointer, so the compiler cannot prove the call dead and
// drop it, and it runs at memset's speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sorvane {

// How deep below a caller SecureWipeStack reaches: the cipher's deepest calls with room to spare.
inline constexpr std::size_t StackWipeSize = 16 * 1024;

inline void SecureWipe(void* data, std::size_t size) noexcept {
  static void* (*const volatile wipe)(void*, int, std::size_t) = std::memset;
  if (size != 0) wipe(data, 0, size);
}

template <typename T>
void SecureWipeObject(T& object) noexcept {
  static_assert(std::is_trivially_copyable_v<T>, "only plain data can be wiped byte by byte");
  SecureWipe(&object, sizeof(T));
}

// Wipes a plain object (a key array, say) or the elements of a container.
template <typename T>
void SecureWipeContents(T& object) noexcept {
  if constexpr (std::is_trivially_copyable_v<T>) {
    SecureWipeObject(object);
  } else {
    SecureWipe(object.data(), object.size() * sizeof(*object.data()));
  }
}

// Overwrites the stack below the caller's frame, where the frames of the
// functions it has called lay: whatever key material they spilled there
// (cipher states, blocks in registers saved to memory) does not outlive them.
// Never inlined, so its frame lies where theirs did.
[[gnu::noinline]] inline void SecureWipeStack() noexcept {
  unsigned char below[StackWipeSize];
  SecureWipe(below, sizeof below);
}

// Wipes an object or container when the scope ends, on every path.
template <typename T>
class ScopedWipe {
 public:
  explicit ScopedWipe(T& object) : object_(object) {}
  ScopedWipe(const ScopedWipe&) = delete;
  ScopedWipe& operator=(const ScopedWipe&) = delete;
  ~ScopedWipe() { SecureWipeContents(object_); }

 private:
  T& object_;
};

}  // namespace sorvane
