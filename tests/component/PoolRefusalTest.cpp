// Shutting the process pool down is for good: these tests need a process of
// their own, and each holds whether or not the pool is already shut down.
#include <atomic>
#include <memory>

#include "Support.h"
#include "ombrel/runtime/ThreadPool.h"
#include "tablegen/SignaturePlacement.h"

namespace component_test {
namespace {

using namespace ombrel;

// Operations that the pool holds when it is shut down, queued or running,
// all end, and each handler runs once: the queued ones in Error with the
// pool's refusal code.
TEST(ComponentPoolShutdown, EveryOperationThePoolHoldsEnds) {
  Bytes shortTable(1000, 0x5A);  // accepted, then refused at once by every encryption
  sorvane::tablegen::PlaceSignature(shortTable);
  const Ombrel::Sorvane sorvane = NewSorvane();
  ASSERT_TRUE(sorvane.PrepareAsync(shortTable).get());

  struct Tally {
    std::atomic<unsigned> calls{0};
    std::atomic<unsigned> refused{0};
    std::atomic<unsigned> ranAndFailed{0};
    std::shared_ptr<Latch> gate = std::make_shared<Latch>(1);  // holds the running ones
  };
  const auto tally = std::make_shared<Tally>();
  constexpr unsigned count = 2000;  // more than the pool has workers
  std::vector<async_result<hstring>> operations;
  for (unsigned i = 0; i < count; ++i) {
    const auto buffer = make_self<GatedBuffer>(RandomBytes(16, i), tally->gate);
    operations.push_back(sorvane.EncryptAsync(buffer.as<IBuffer>().get()));
    const async_result<hstring> operation = operations.back();
    operations.back().completed([tally, operation](AsyncStatus status) {
      ++tally->calls;
      if (status == AsyncStatus::Error && operation.error_code() == hr::illegal_method_call) {
        ++tally->refused;
        tally->gate->Arrive();  // the shutdown has begun: let the running ones end
      } else if (status == AsyncStatus::Error && operation.error_code() == Ombrel::errors::invalid_argument) {
        ++tally->ranAndFailed;
      }
    });
  }
  shut_down_thread_pool();

  EXPECT_EQ(tally->calls.load(), count);
  EXPECT_EQ(tally->refused.load() + tally->ranAndFailed.load(), count);
  EXPECT_GT(tally->refused.load(), 0u);
  for (const auto& operation : operations) {
    EXPECT_EQ(operation.status(), AsyncStatus::Error);
    try {
      operation.results();
      ADD_FAILURE() << "an operation delivered a result";
    } catch (const hresult_error& error) {
      EXPECT_EQ(error.code(), operation.error_code());
    }
  }
}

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
}  // namespace component_test
