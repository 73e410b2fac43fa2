// The ABI base: every interface is an abstract class whose methods return an
// hresult and pass results through out-pointers. No exception crosses them.
// Each platform interface carries the platform's identifier and its whole
// method table, in the platform's order.
#pragma once

#include <cstdint>

#include "ombrel/runtime/Guid.h"
#include "ombrel/runtime/HString.h"
#include "ombrel/runtime/Hresult.h"
#include "ombrel/runtime/TaskMemory.h"

namespace ombrel {

struct IUnknown {
  static constexpr guid iid{0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  // Stores an AddRef'd pointer to the requested interface, or null and no_interface.
  virtual hresult QueryInterface(const guid& interface_id, void** object) noexcept = 0;
  virtual std::uint32_t AddRef() noexcept = 0;
  virtual std::uint32_t Release() noexcept = 0;

 protected:
  ~IUnknown() = default;
};

enum class TrustLevel : std::int32_t { BaseTrust = 0, PartialTrust = 1, FullTrust = 2 };

struct IInspectable : IUnknown {
  static constexpr guid iid{0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
  // The array is task memory; the caller frees it (free_iids).
  virtual hresult GetIids(std::uint32_t* count, guid** iids) noexcept = 0;
  virtual hresult GetRuntimeClassName(HSTRING* name) noexcept = 0;
  virtual hresult GetTrustLevel(TrustLevel* level) noexcept = 0;

 protected:
  ~IInspectable() = default;
};

// Frees the array that GetIids hands out.
inline void free_iids(guid* iids) noexcept { free_task_memory(iids); }

// Marker: the object may be called from any thread without a proxy.
struct IAgileObject : IUnknown {
  static constexpr guid iid{0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

 protected:
  ~IAgileObject() = default;
};

struct IWeakReference : IUnknown {
  static constexpr guid iid{0x00000037, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  // Stores a strong reference to the requested interface, or null (and ok) when
  // the object is gone. (The platform types the slot IInspectable**.)
  virtual hresult Resolve(const guid& interface_id, void** object) noexcept = 0;

 protected:
  ~IWeakReference() = default;
};

struct IWeakReferenceSource : IUnknown {
  static constexpr guid iid{0x00000038, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  virtual hresult GetWeakReference(IWeakReference** weak) noexcept = 0;

 protected:
  ~IWeakReferenceSource() = default;
};

struct IActivationFactory : IInspectable {
  static constexpr guid iid{0x00000035, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  virtual hresult ActivateInstance(IInspectable** instance) noexcept = 0;

 protected:
  ~IActivationFactory() = default;
};

}  // namespace ombrel
