#include <gtest/gtest.h>

#include "ombrel/Sorvane.h"
#include "ombrel/runtime/ThreadPool.h"

namespace {

using namespace ombrel;

TEST(ComponentPoolRefusal, RefusedWorkEndsTheOperationBeforeTheCallReturns) {
  const auto library = component_library::load(SORVANE_LIBRARY_PATH);
  const Ombrel::Sorvane sorvane = Ombrel::Sorvane::Create(library);
  shut_down_thread_pool();
  const std::vector<std::uint8_t> table(16, 1);
  const auto operation = sorvane.PrepareAsync(table);  // the call succeeds
  EXPECT_EQ(operation.status(), AsyncStatus::Error);
  EXPECT_EQ(operation.error_code(), hr::illegal_method_call);
  EXPECT_THROW(operation.get(), hresult_error);
}

}  // namespace
