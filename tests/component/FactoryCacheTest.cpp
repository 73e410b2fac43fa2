/*
 * Tests a cache that keeps platform factories between uses, first from one thread, then with six
 * threads fetching while another keeps emptying it. Both tests compare the runtime's object count
 * before and after, with the cache in an inner scope so that it is destroyed before the second
 * count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "component/PlatformFactoryCache.h"

namespace {

using namespace ombrel;
using sorvane::PlatformFactoryCache;

TEST(ComponentFactoryCache, CachesOneAgileFactoryPerClassUntilEmptied) {
  const std::uint32_t before = runtime_object_count();
  {
    PlatformFactoryCache cache;
    const auto first = cache.DataReaderStatics();
    EXPECT_EQ(cache.DataReaderStatics(), first);
    EXPECT_NE(cache.DataWriterFactory().as<IUnknown>(), first.as<IUnknown>());
    cache.Empty();
    // The old factory is still held by first, so the new one can't have the same address by
    // chance.
    EXPECT_NE(cache.DataReaderStatics(), first);  // looked up anew
    cache.Empty();
    cache.Empty();  // emptying an empty cache releases nothing twice
  }
  EXPECT_EQ(runtime_object_count(), before);
}

TEST(ComponentFactoryCache, RacingUsersAndEmptyingReleaseEachFactoryOnce) {
  const std::uint32_t before = runtime_object_count();
  {
    PlatformFactoryCache cache;
    std::atomic<bool> stop{false};
    std::thread emptier([&] {
      while (!stop) cache.Empty();
    });
    std::vector<std::thread> users;
    for (int t = 0; t < 6; ++t) {
      users.emplace_back([&] {
        for (int n = 0; n < 2000; ++n) {
          // Empty may run right after this fetch, so the returned pointer needs a reference of its
          // own for the call below.
          const auto statics = cache.CryptographicBufferStatics();
          hstring name;
          EXPECT_EQ(statics->GetRuntimeClassName(name.put()), hr::ok);
          EXPECT_EQ(name, class_names::cryptographic_buffer);
        }
      });
    }
    // The users are joined before stop is set, so the emptying goes on for as long as they run.
    for (auto& user : users) user.join();
    stop = true;
    emptier.join();
    cache.Empty();
  }
  EXPECT_EQ(runtime_object_count(), before);
}

}  // namespace
