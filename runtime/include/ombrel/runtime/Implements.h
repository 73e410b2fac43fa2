// implements<Derived, Interfaces...>: the object side of the ABI. It gives an
// object atomic reference counting, QueryInterface over its interfaces,
// IInspectable, agility (the agile marker, and the free-threaded marshaler
// where the runtime has one), weak references, and one count in its
// module's object count for as long as it lives.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ombrel/runtime/ComPtr.h"
#include "ombrel/runtime/Marshal.h"
#include "ombrel/runtime/ModuleCount.h"
#include "ombrel/runtime/Unknown.h"
#include "ombrel/runtime/WeakReference.h"

namespace ombrel {

// Builds an object's ABI plumbing in layers: the base counts references and answers interface
// queries, the layer above adds the IInspectable methods when the first listed interface derives
// from IInspectable, and make_self creates the object and adopts its initial reference. The first
// interface also supplies the identity pointer, so its place in the list matters. The
// weak-reference record and the marshaler are made on demand and published by compare-exchange, so
// racing threads settle on one instance without a lock. The last Release detaches the weak record
// before it deletes the object.
template <class... Interfaces>
using first_interface_t = std::tuple_element_t<0, std::tuple<Interfaces...>>;

// Reference counting, QueryInterface and weak references.
template <class Derived, class... Interfaces>
class implements_unknown : public Interfaces..., public IWeakReferenceSource, private module_object {
  static_assert(sizeof...(Interfaces) > 0, "an object implements at least one interface");
  using first_interface = first_interface_t<Interfaces...>;
  static constexpr bool inspectable = std::is_base_of_v<IInspectable, first_interface>;

 public:
  implements_unknown() = default;
  implements_unknown(const implements_unknown&) = delete;
  implements_unknown& operator=(const implements_unknown&) = delete;
  virtual ~implements_unknown() {
    if (IUnknown* marshaler = marshaler_.load(std::memory_order_acquire)) marshaler->Release();
  }

  hresult QueryInterface(const guid& interface_id, void** object) noexcept override {
    if (!object) return hr::pointer;
    // IMarshal is served by a separate inner object, so it bypasses the interface list and returns
    // with its reference already counted.
    if (interface_id == guid_of<IMarshal>()) return query_marshaler(object);
    *object = find_interface(interface_id);
    if (!*object) return hr::no_interface;
    AddRef();
    return hr::ok;
  }

  // Relaxed order suffices because the caller already holds a reference, so the count cannot reach
  // zero meanwhile.
  std::uint32_t AddRef() noexcept override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

  std::uint32_t Release() noexcept override {
    // fetch_sub returns the old count: from 2 it gives 1 and the object lives, from 1 it gives 0.
    // Acquire-release makes every other owner's earlier writes visible to the thread that deletes.
    const std::uint32_t remaining = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) {
      // The record may outlive the object through weak holders, yet it was given the addresses of
      // the count and the identity inside it; it must be detached before the delete.
      if (weak_reference* record = weak_.load(std::memory_order_acquire)) {
        record->detach_object();
        record->Release();
      }
      delete this;
    }
    return remaining;
  }

  hresult GetWeakReference(IWeakReference** weak) noexcept override {
    if (!weak) return hr::pointer;
    *weak = nullptr;
    weak_reference* record = weak_.load(std::memory_order_acquire);
    if (!record) {
      auto* fresh = new (std::nothrow) weak_reference(&references_, identity());
      if (!fresh) return hr::out_of_memory;
      // On failure compare_exchange_strong stores the winner's pointer in `record`, so the loser
      // drops its own and goes on with the shared one.
      if (weak_.compare_exchange_strong(record, fresh, std::memory_order_acq_rel)) {
        record = fresh;
      } else {
        fresh->Release();
      }
    }
    // The object keeps the record's first reference until its last Release; this one is the
    // caller's.
    record->AddRef();
    *weak = record;
    return hr::ok;
  }

 protected:
  // The one IUnknown pointer that stands for the object's identity.
  IUnknown* identity() noexcept { return static_cast<IUnknown*>(static_cast<first_interface*>(this)); }

 private:
  void* find_interface(const guid& interface_id) noexcept {
    if (interface_id == guid_of<IUnknown>() || interface_id == guid_of<IAgileObject>()) return identity();
    if (interface_id == guid_of<IWeakReferenceSource>()) return static_cast<IWeakReferenceSource*>(this);
    if constexpr (inspectable) {
      // Goes through the first interface because several listed interfaces may each contain an
      // IInspectable base, which would make a direct cast ambiguous.
      if (interface_id == guid_of<IInspectable>()) return static_cast<IInspectable*>(static_cast<first_interface*>(this));
    }
    // The first match wins, and each cast yields the address of that interface's own subobject.
    // Only listed interfaces are found here, not bases they inherit from.
    void* found = nullptr;
    ((found = found ? found : (interface_id == guid_of<Interfaces>() ? static_cast<Interfaces*>(this) : nullptr)), ...);
    return found;
  }

  // The free-threaded marshaler, made at the first request for it.
  hresult query_marshaler(void** object) noexcept {
    *object = nullptr;
    IUnknown* marshaler = marshaler_.load(std::memory_order_acquire);
    if (!marshaler) {
      IUnknown* fresh = nullptr;
      // A failure is not remembered, so a later query tries again; where there are no apartments,
      // the caller gets no_interface.
      if (const hresult made = create_free_threaded_marshaler(identity(), &fresh); failed(made)) return made;
      if (marshaler_.compare_exchange_strong(marshaler, fresh, std::memory_order_acq_rel)) {
        marshaler = fresh;
      } else {
        fresh->Release();
      }
    }
    return marshaler->QueryInterface(guid_of<IMarshal>(), object);
  }

  // Starts at 1 for the creator, which must adopt that reference rather than add one.
  std::atomic<std::uint32_t> references_{1};
  std::atomic<weak_reference*> weak_{nullptr};
  std::atomic<IUnknown*> marshaler_{nullptr};
};

// IInspectable, for objects whose interfaces are inspectable.
template <class Derived, bool Inspectable, class... Interfaces>
class implements_inspectable : public implements_unknown<Derived, Interfaces...> {};

template <class Derived, class... Interfaces>
class implements_inspectable<Derived, true, Interfaces...> : public implements_unknown<Derived, Interfaces...> {
 public:
  // The interface list: exactly the interfaces the object was declared with.
  hresult GetIids(std::uint32_t* count, guid** iids) noexcept override {
    if (!count || !iids) return hr::pointer;
    *count = 0;
    *iids = static_cast<guid*>(allocate_task_memory(sizeof(guid) * sizeof...(Interfaces)));
    // A failed allocation leaves the caller with a count of 0 and a null array.
    if (!*iids) return hr::out_of_memory;
    std::size_t index = 0;
    ((( *iids)[index++] = guid_of<Interfaces>()), ...);
    *count = static_cast<std::uint32_t>(sizeof...(Interfaces));
    return hr::ok;
  }

  hresult GetRuntimeClassName(HSTRING* class_name) noexcept override {
    if (!class_name) return hr::pointer;
    *class_name = nullptr;
    if constexpr (requires { Derived::runtime_class_name; }) {
      const std::u16string_view text = Derived::runtime_class_name;
      return create_string(text.data(), static_cast<std::uint32_t>(text.size()), class_name);
    } else {
      // Without a runtime_class_name in Derived the call succeeds with the null handle, which is
      // the empty string.
      return hr::ok;
    }
  }

  hresult GetTrustLevel(TrustLevel* level) noexcept override {
    if (!level) return hr::pointer;
    *level = TrustLevel::BaseTrust;
    return hr::ok;
  }
};

// If only a later interface is inspectable, the plain base is chosen and the IInspectable methods
// stay pure virtual, so list an inspectable interface first.
template <class Derived, class... Interfaces>
using implements =
    implements_inspectable<Derived, std::is_base_of_v<IInspectable, first_interface_t<Interfaces...>>, Interfaces...>;

// A new object and the caller's one reference to it.
template <class Derived, class... Arguments>
com_ptr<Derived> make_self(Arguments&&... arguments) {
  // Adopts the initial count of 1; adding a reference here would leave 2 and the object would
  // never be deleted.
  return com_ptr<Derived>(new Derived(std::forward<Arguments>(arguments)...), take_ownership);
}

}  // namespace ombrel
