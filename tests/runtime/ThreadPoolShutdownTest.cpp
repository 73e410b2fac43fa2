#include <gtest/gtest.h>

#include <atomic>

#include "ombrel/runtime/ThreadPool.h"

namespace {

using namespace ombrel;

TEST(RuntimeThreadPoolShutdown, RefusesWorkOnceShutDownAndReleasesIt) {
  std::atomic<bool> ran{false};
  ASSERT_EQ(queue_work_item([&] { ran = true; }), hr::ok);
  shut_down_thread_pool();  // lets the running item finish
  const std::uint32_t before = module_object_count().load();
  EXPECT_EQ(queue_work_item([&] { ran = false; }), hr::illegal_method_call);
  EXPECT_EQ(module_object_count().load(), before);  // the refused item is gone
}

}  // namespace
