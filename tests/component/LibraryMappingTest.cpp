#include <gtest/gtest.h>

// A host may close the component as soon as it reports that it may unload,
// while a pool thread is still returning through the component's code from
// the last release: the library must stay mapped. A process of its own, so
// that nothing else holds the library open.
#include <dlfcn.h>

#include <chrono>
#include <thread>

#include "ombrel/Sorvane.h"

namespace {

using namespace ombrel;
using namespace std::chrono_literals;

TEST(ComponentLibraryMapping, StaysMappedAfterTheHostClosesIt) {
  void* handle = dlopen(SORVANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  const auto getFactory =
      reinterpret_cast<component_library::get_activation_factory_function>(dlsym(handle, "DllGetActivationFactory"));
  const auto canUnloadNow = reinterpret_cast<component_library::can_unload_now_function>(dlsym(handle, "DllCanUnloadNow"));
  ASSERT_NE(getFactory, nullptr);
  ASSERT_NE(canUnloadNow, nullptr);
  {
    com_ptr<IActivationFactory> factory;
    const hstring name(Ombrel::abi::Sorvane::class_name);
    check_hresult(getFactory(name.get(), factory.put()));
    com_ptr<Ombrel::abi::ISorvane> object;
    check_hresult(factory.as<Ombrel::abi::ISorvaneStatics>()->Create(object.put()));
    const Ombrel::Sorvane sorvane(object);
    const std::vector<std::uint8_t> unsignedTable(300000, 7);
    EXPECT_THROW(sorvane.PrepareAsync(unsignedTable).get(), hresult_error);  // work ran on the pool
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (canUnloadNow() != hr::ok && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(canUnloadNow(), hr::ok);
  ASSERT_EQ(dlclose(handle), 0);
  void* stillThere = dlopen(SORVANE_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(stillThere, nullptr) << "the library was unmapped on close";
  if (stillThere) dlclose(stillThere);
}

}  // namespace
