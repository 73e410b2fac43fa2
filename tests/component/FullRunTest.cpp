#include <algorithm>
#include <vector>

#include "Support.h"
#include "ombrel/Task.h"

namespace component_test {
namespace {

class ComponentFullRun : public testing::TestWithParam<std::size_t> {};

TEST_P(ComponentFullRun, Base64DecodesToTheReferenceCiphertext) {
  const Ombrel::Sorvane sorvane = NewSorvane();
  ASSERT_TRUE(sorvane.PrepareAsync(FirstTable()).get());
  const Bytes data = RandomBytes(GetParam(), static_cast<std::uint32_t>(GetParam()));
  const Bytes ciphertext = Encrypt(sorvane, data);
  // The cipher adds no padding: 17 bytes in give 17 bytes out.
  EXPECT_EQ(ciphertext.size(), data.size());
  EXPECT_EQ(ciphertext, ReferenceCiphertext(FirstKey(), data));
}

// Partial and whole blocks, and enough blocks to carry across counter words.
INSTANTIATE_TEST_SUITE_P(DataLengths, ComponentFullRun, testing::Values(1, 2, 3, 15, 16, 17, 64, 1000, 4099));

TEST(ComponentFullRunBuffers, OnlyTheValidBytesOfABufferAreUsed) {
  const Ombrel::Sorvane sorvane = NewSorvane();
  ASSERT_TRUE(sorvane.PrepareAsync(FirstTable()).get());
  const Bytes data = RandomBytes(20, 7);
  ombrel::com_ptr<ombrel::IBuffer> buffer;
  ombrel::check_hresult(ombrel::get_activation_factory<ombrel::IBufferFactory>(ombrel::class_names::buffer)
                            ->Create(64, buffer.put()));
  std::uint8_t* storage = nullptr;
  ombrel::check_hresult(buffer.as<ombrel::IBufferByteAccess>()->Buffer(&storage));
  // Filling the whole capacity first leaves 44 bytes of 0xEE after the 20 valid ones. Encrypting
  // by capacity instead of length would give 64 bytes and fail the comparison.
  std::fill(storage, storage + 64, std::uint8_t{0xEE});
  std::copy(data.begin(), data.end(), storage);
  ombrel::check_hresult(buffer->put_Length(20));
  const std::string text = ombrel::to_string(sorvane.EncryptAsync(buffer.get()).get());
  EXPECT_EQ(DecodeBase64(text), ReferenceCiphertext(FirstKey(), data));
}

TEST(ComponentFullRunConcurrency, ManyEncryptionsAtOnceEachGetTheirOwnResult) {
  const Ombrel::Sorvane sorvane = NewSorvane();
  ASSERT_TRUE(sorvane.PrepareAsync(FirstTable()).get());
  std::vector<Bytes> inputs;
  std::vector<ombrel::async_result<ombrel::hstring>> operations;
  for (std::uint32_t i = 0; i < 48; ++i) {
    // The lengths are all different, for example 297 for i = 8 and 34 for i = 9, so a result
    // delivered to the wrong operation can't match.
    inputs.push_back(RandomBytes(1 + (i * 37) % 300, 100 + i));
    operations.push_back(sorvane.EncryptAsync(inputs.back()));
  }
  // Results are collected only after every operation has been started, so that many can be under
  // way together.
  for (std::size_t i = 0; i < operations.size(); ++i) {
    EXPECT_EQ(DecodeBase64(ombrel::to_string(operations[i].get())), ReferenceCiphertext(FirstKey(), inputs[i])) << i;
  }
}

TEST(ComponentFullRunConcurrency, CallersOnManyThreadsShareOneObject) {
  const Ombrel::Sorvane sorvane = NewSorvane();
  ASSERT_TRUE(sorvane.PrepareAsync(FirstTable()).get());
  std::vector<std::thread> callers;
  for (std::uint32_t t = 0; t < 6; ++t) {
    // The loop changes t while the threads run, so each takes a copy. The object is shared by
    // reference, which holds because all threads are joined before it goes out of scope.
    callers.emplace_back([&, t] {
      for (std::uint32_t n = 0; n < 5; ++n) {
        const Bytes data = RandomBytes(16 * n + t + 1, 1000 * t + n);
        EXPECT_EQ(Encrypt(sorvane, data), ReferenceCiphertext(FirstKey(), data));
      }
    });
  }
  for (auto& caller : callers) caller.join();
}

// Completion handlers run on the pool's workers. Here more of them than the
// machine has cores are all under way at once, and each then waits for an
// encryption of its own: the pool must add workers for those to run.
TEST(ComponentFullRunConcurrency, MoreWaitingHandlersThanCoresAllFinish) {
  // The test and every handler own this together, so a handler that is still running after a
  // failed wait has live latches and vectors. Members are initialised in order of declaration:
  // count must stay ahead of the latches and outputs that are sized from it.
  struct Shared {
    Ombrel::Sorvane sorvane = NewSorvane();
    // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1.
    std::size_t count = std::max(1u, std::thread::hardware_concurrency()) + 4;
    Latch allRunning{count};
    Latch allDone{count};
    std::vector<Bytes> inputs;
    std::vector<Bytes> outputs = std::vector<Bytes>(count);
  };
  const auto shared = std::make_shared<Shared>();
  ASSERT_TRUE(shared->sorvane.PrepareAsync(FirstTable()).get());
  auto gate = std::make_shared<Latch>(1);  // holds the first operations until every handler is set
  std::vector<ombrel::async_result<ombrel::hstring>> operations;
  for (std::size_t i = 0; i < shared->count; ++i) {
    // This vector may still move its elements as it grows. No handler reads it yet, because the
    // gate opens only after the loop.
    shared->inputs.push_back(RandomBytes(1 + 13 * i, static_cast<std::uint32_t>(500 + i)));
    const auto buffer = ombrel::make_self<GatedBuffer>(RandomBytes(8, 1), gate);
    operations.push_back(shared->sorvane.EncryptAsync(buffer.as<ombrel::IBuffer>().get()));
    operations.back().completed([shared, i](ombrel::AsyncStatus) {
      shared->allRunning.Arrive();
      // A handler that times out skips its encryption but still arrives at allDone, so a pool that
      // adds no workers makes the test fail instead of hang.
      if (shared->allRunning.Wait(std::chrono::seconds(20))) {
        // Each handler writes only its own slot of a vector that was sized beforehand, so no lock
        // is needed.
        shared->outputs[i] = Encrypt(shared->sorvane, shared->inputs[i]);  // waits with .get()
      }
      shared->allDone.Arrive();
    });
  }
  gate->Arrive();
  EXPECT_TRUE(shared->allRunning.Wait(std::chrono::seconds(30))) << "the handlers did not all run at once";
  ASSERT_TRUE(shared->allDone.Wait(std::chrono::seconds(60)));
  for (std::size_t i = 0; i < shared->count; ++i) {
    EXPECT_EQ(shared->outputs[i], ReferenceCiphertext(FirstKey(), shared->inputs[i])) << i;
  }
}

ombrel::task<Bytes> PrepareAndEncrypt(Ombrel::Sorvane sorvane, Bytes data) {
  const bool prepared = co_await sorvane.PrepareAsync(FirstTable());
  EXPECT_TRUE(prepared);
  const ombrel::hstring text = co_await sorvane.EncryptAsync(data);
  co_return DecodeBase64(ombrel::to_string(text));
}

TEST(ComponentFullRunAwait, CoAwaitDeliversBothResults) {
  const Bytes data = RandomBytes(33, 3);
  EXPECT_EQ(PrepareAndEncrypt(NewSorvane(), data).get(), ReferenceCiphertext(FirstKey(), data));
}

}  // namespace
}  // namespace component_test
