// The weak-reference record of one object: it outlives the object and hands
// out strong references only while the object's count is above zero.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ombrel/runtime/ModuleCount.h"
#include "ombrel/runtime/Unknown.h"

namespace ombrel {

class weak_reference final : public IWeakReference, private module_object {
 public:
  // `strong` is the object's reference count, `object` its identity; the
  // object holds the first reference of this record.
  weak_reference(std::atomic<std::uint32_t>* strong, IUnknown* object) noexcept
      : strong_(strong), object_(object) {}

  hresult QueryInterface(const guid& interface_id, void** result) noexcept override {
    if (!result) return hr::pointer;
    if (interface_id == guid_of<IUnknown>() || interface_id == guid_of<IWeakReference>() || interface_id == guid_of<IAgileObject>()) {
      AddRef();
      *result = static_cast<IWeakReference*>(this);
      return hr::ok;
    }
    *result = nullptr;
    return hr::no_interface;
  }
  std::uint32_t AddRef() noexcept override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Release() noexcept override {
    const std::uint32_t remaining = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) delete this;
    return remaining;
  }

  hresult Resolve(const guid& interface_id, void** result) noexcept override {
    if (!result) return hr::pointer;
    *result = nullptr;
    IUnknown* object = nullptr;
    {
      std::lock_guard guard(lock_);
      if (!object_) return hr::ok;
      std::uint32_t count = strong_->load(std::memory_order_relaxed);
      do {
        if (count == 0) return hr::ok;  // the object is on its way out
      } while (!strong_->compare_exchange_weak(count, count + 1, std::memory_order_acquire));
      object = object_;
    }
    const hresult code = object->QueryInterface(interface_id, result);
    object->Release();
    return code;
  }

  // Called by the object once its count has reached zero, before it is freed.
  void detach_object() noexcept {
    std::lock_guard guard(lock_);
    object_ = nullptr;
  }

 private:
  ~weak_reference() = default;

  std::atomic<std::uint32_t> references_{1};
  std::mutex lock_;
  std::atomic<std::uint32_t>* strong_;
  IUnknown* object_;
};

}  // namespace ombrel
