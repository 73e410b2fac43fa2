// The process-wide cache of the platform factories that the bridging uses.
// The first caller to find a slot empty installs its factory by compare-and-
// swap; a caller that loses the race uses its own factory for that one call.
// A use count on each slot keeps Empty() from releasing a factory while a
// caller is taking its reference to it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <thread>

#include "ombrel/runtime/Activation.h"
#include "ombrel/runtime/ComPtr.h"
#include "ombrel/runtime/Cryptography.h"
#include "ombrel/runtime/Streams.h"

namespace sorvane {

enum class PlatformClass : std::size_t { DataReader, DataWriter, CryptographicBuffer };

class PlatformFactoryCache {
 public:
  constexpr PlatformFactoryCache() noexcept = default;

  ombrel::com_ptr<ombrel::IDataReaderStatics> DataReaderStatics() {
    return Get<ombrel::IDataReaderStatics>(PlatformClass::DataReader);
  }
  ombrel::com_ptr<ombrel::IActivationFactory> DataWriterFactory() {
    return Get<ombrel::IActivationFactory>(PlatformClass::DataWriter);
  }
  ombrel::com_ptr<ombrel::ICryptographicBufferStatics> CryptographicBufferStatics() {
    return Get<ombrel::ICryptographicBufferStatics>(PlatformClass::CryptographicBuffer);
  }

  // Releases every cached factory (each exactly once).
  void Empty() noexcept;

 private:
  // The class's factory interface `Interface`, from the cache or looked up.
  // Each class's slot always holds the same interface.
  template <class Interface>
  ombrel::com_ptr<Interface> Get(PlatformClass which) {
    Slot& slot = slots[static_cast<std::size_t>(which)];
    if (ombrel::com_ptr<Interface> cached = TakeCached<Interface>(slot)) return cached;
    auto fresh = ombrel::get_activation_factory<Interface>(ClassName(which));
    // Only a factory that the platform marks agile may serve every thread.
    if (fresh.template try_as<ombrel::IAgileObject>()) {
      ombrel::IUnknown* expected = nullptr;
      ombrel::IUnknown* entry = fresh.get();
      entry->AddRef();
      if (!slot.factory.compare_exchange_strong(expected, entry, std::memory_order_acq_rel)) entry->Release();
    }
    return fresh;
  }

  struct Slot {
    std::atomic<ombrel::IUnknown*> factory{nullptr};
    std::atomic<std::uint32_t> uses{0};
  };

  template <class Interface>
  static ombrel::com_ptr<Interface> TakeCached(Slot& slot) noexcept {
    slot.uses.fetch_add(1, std::memory_order_seq_cst);
    ombrel::com_ptr<Interface> result(static_cast<Interface*>(slot.factory.load(std::memory_order_seq_cst)));
    slot.uses.fetch_sub(1, std::memory_order_release);
    return result;
  }

  static std::u16string_view ClassName(PlatformClass which) noexcept;

  std::array<Slot, 3> slots{};
};

// The one cache of the process.
PlatformFactoryCache& PlatformFactories() noexcept;

}  // namespace sorvane
