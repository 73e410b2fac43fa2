#include "component/PlatformFactoryCache.h"

namespace sorvane {

void PlatformFactoryCache::Empty() noexcept {
  for (Slot& slot : slots) {
    ombrel::IUnknown* factory = slot.factory.exchange(nullptr, std::memory_order_seq_cst);
    if (!factory) continue;
    // Sequentially consistent like the exchange above and the user's increment
    // and load: a user that found the factory is then certain to be seen here.
    while (slot.uses.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    factory->Release();
  }
}

std::u16string_view PlatformFactoryCache::ClassName(PlatformClass which) noexcept {
  switch (which) {
    case PlatformClass::DataReader:
      return ombrel::class_names::data_reader;
    case PlatformClass::DataWriter:
      return ombrel::class_names::data_writer;
    case PlatformClass::CryptographicBuffer:
      return ombrel::class_names::cryptographic_buffer;
  }
  return {};
}

namespace {
// Trivially destructible: nothing runs at process exit.
constinit PlatformFactoryCache processCache;
}  // namespace

PlatformFactoryCache& PlatformFactories() noexcept { return processCache; }

}  // namespace sorvane
