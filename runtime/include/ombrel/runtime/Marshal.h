// Marshaling: an object that the free-threaded marshaler serves is handed
// between apartments as a direct pointer, which makes it agile.
#pragma once

#include <cstdint>

#include "ombrel/runtime/Export.h"
#include "ombrel/runtime/Unknown.h"

namespace ombrel {

struct IStream;

struct IMarshal : IUnknown {
  static constexpr guid iid{0x00000003, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  virtual hresult GetUnmarshalClass(const guid& interface_id, void* object, std::uint32_t destination_context,
                                    void* destination, std::uint32_t flags, guid* class_id) noexcept = 0;
  virtual hresult GetMarshalSizeMax(const guid& interface_id, void* object, std::uint32_t destination_context,
                                    void* destination, std::uint32_t flags, std::uint32_t* size) noexcept = 0;
  virtual hresult MarshalInterface(IStream* stream, const guid& interface_id, void* object,
                                   std::uint32_t destination_context, void* destination,
                                   std::uint32_t flags) noexcept = 0;
  virtual hresult UnmarshalInterface(IStream* stream, const guid& interface_id, void** object) noexcept = 0;
  virtual hresult ReleaseMarshalData(IStream* stream) noexcept = 0;
  virtual hresult DisconnectObject(std::uint32_t reserved) noexcept = 0;

 protected:
  ~IMarshal() = default;
};

// The inner object of a free-threaded marshaler aggregated into `outer`: its
// IMarshal serves `outer` for as long as `outer` holds it. no_interface
// where the runtime has no apartments and so nothing to marshal.
OMBREL_RUNTIME_API hresult create_free_threaded_marshaler(IUnknown* outer, IUnknown** marshaler) noexcept;

}  // namespace ombrel
