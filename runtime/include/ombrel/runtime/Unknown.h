// The ABI base: every interface is an abstract class whose methods return an
// hresult and pass results through out-pointers. No exception crosses them.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "ombrel/runtime/Guid.h"
#include "ombrel/runtime/HString.h"
#include "ombrel/runtime/Hresult.h"

namespace ombrel {

struct IUnknown {
  static constexpr guid iid{0xd7a7884d, 0x04df, 0x57f5, {0x8c, 0xa2, 0xb1, 0x7a, 0x0b, 0x52, 0x85, 0xc0}};
  // Stores an AddRef'd pointer to the requested interface, or null and no_interface.
  virtual hresult QueryInterface(const guid& interface_id, void** object) noexcept = 0;
  virtual std::uint32_t AddRef() noexcept = 0;
  virtual std::uint32_t Release() noexcept = 0;

 protected:
  ~IUnknown() = default;
};

enum class TrustLevel : std::int32_t { BaseTrust = 0, PartialTrust = 1, FullTrust = 2 };

struct IInspectable : IUnknown {
  static constexpr guid iid{0x3f4603fd, 0xc63a, 0x5d6e, {0x8f, 0x4d, 0xa9, 0x8e, 0x56, 0x55, 0x7c, 0xfc}};
  // The array is allocated with std::malloc; the caller frees it (free_iids).
  virtual hresult GetIids(std::uint32_t* count, guid** iids) noexcept = 0;
  virtual hresult GetRuntimeClassName(HSTRING* name) noexcept = 0;
  virtual hresult GetTrustLevel(TrustLevel* level) noexcept = 0;

 protected:
  ~IInspectable() = default;
};

// Frees the array that GetIids hands out.
inline void free_iids(guid* iids) noexcept { std::free(iids); }

// Marker: the object may be called from any thread without a proxy.
struct IAgileObject : IUnknown {
  static constexpr guid iid{0xae0a7db5, 0xf3d6, 0x528a, {0x95, 0xed, 0x24, 0xe6, 0xce, 0xa0, 0x9c, 0x3e}};

 protected:
  ~IAgileObject() = default;
};

struct IWeakReference : IUnknown {
  static constexpr guid iid{0x3a9acea4, 0xe98a, 0x58b7, {0xb4, 0x84, 0x5a, 0x84, 0x7f, 0x27, 0x00, 0xda}};
  // Stores a strong reference to the requested interface, or null (and ok) when
  // the object is gone.
  virtual hresult Resolve(const guid& interface_id, void** object) noexcept = 0;

 protected:
  ~IWeakReference() = default;
};

struct IWeakReferenceSource : IUnknown {
  static constexpr guid iid{0x9a54958b, 0x3ba8, 0x5147, {0x84, 0x9f, 0x02, 0x61, 0x6c, 0xd3, 0x4d, 0x5e}};
  virtual hresult GetWeakReference(IWeakReference** weak) noexcept = 0;

 protected:
  ~IWeakReferenceSource() = default;
};

struct IActivationFactory : IInspectable {
  static constexpr guid iid{0xfeeba801, 0x5c00, 0x51e3, {0xb5, 0x5f, 0xd2, 0x75, 0x9b, 0xfd, 0xb3, 0x89}};
  virtual hresult ActivateInstance(IInspectable** instance) noexcept = 0;

 protected:
  ~IActivationFactory() = default;
};

}  // namespace ombrel
