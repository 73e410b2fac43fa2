#include <thread>
#include <vector>

#include "Support.h"

namespace component_test {
namespace {

using namespace ombrel;
namespace abi = Ombrel::abi;

com_ptr<IActivationFactory> Factory() { return Library().activation_factory(abi::Sorvane::class_name); }

// Starts once the work items of earlier tests in this process are released.
class ComponentUnload : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(BecomesUnloadable()); }
};

TEST_F(ComponentUnload, IdleLibraryMayUnloadAgainAndAgain) {
  EXPECT_TRUE(Library().can_unload_now());
  EXPECT_TRUE(Library().can_unload_now());
}

TEST_F(ComponentUnload, EachKindOfLiveObjectKeepsTheLibraryBusy) {
  {
    const auto unused = Factory();  // never used
    EXPECT_FALSE(Library().can_unload_now());
  }
  EXPECT_TRUE(Library().can_unload_now());

  com_ptr<IInspectable> instance;
  check_hresult(Factory()->ActivateInstance(instance.put()));
  EXPECT_FALSE(Library().can_unload_now());
  instance.reset();
  EXPECT_TRUE(Library().can_unload_now());

  com_ptr<IWeakReference> weak;
  {
    const Ombrel::Sorvane sorvane = NewSorvane();
    EXPECT_FALSE(Library().can_unload_now());
    check_hresult(com_ptr<abi::ISorvane>(sorvane.abi()).as<IWeakReferenceSource>()->GetWeakReference(weak.put()));
  }
  EXPECT_FALSE(Library().can_unload_now());  // the weak reference's record
  weak.reset();
  EXPECT_TRUE(Library().can_unload_now());
}

TEST_F(ComponentUnload, AnOperationKeepsTheLibraryBusyAfterItsObjectIsGone) {
  async_result<hstring> operation;
  {
    const Ombrel::Sorvane sorvane = NewSorvane();
    operation = sorvane.EncryptAsync(RandomBytes(8, 1));  // ends at once: not prepared
  }
  EXPECT_FALSE(Library().can_unload_now());
  operation = {};
  DropThreadErrorInformation();  // "not prepared", originated on this thread
  EXPECT_TRUE(Library().can_unload_now());
}

TEST_F(ComponentUnload, AnUnloadableAnswerEmptiesTheFactoryCacheAndConversionsStillWork) {
#if !defined(_WIN32)  // the platform's classes are no objects of the runtime there
  const std::uint32_t runtimeObjects = runtime_object_count();  // the cache is empty now
#endif
  for (int round = 0; round < 3; ++round) {
    {
      const Ombrel::Sorvane sorvane = NewSorvane();
      ASSERT_TRUE(sorvane.PrepareAsync(FirstTable()).get());
      const Bytes data = RandomBytes(20, static_cast<std::uint32_t>(round));
      EXPECT_EQ(Encrypt(sorvane, data), ReferenceCiphertext(FirstKey(), data));
    }
    ASSERT_TRUE(BecomesUnloadable());
#if !defined(_WIN32)
    // Every cached factory was released (pool threads may meanwhile drop the
    // error records of earlier tests, so the count can only fall).
    EXPECT_LE(runtime_object_count(), runtimeObjects);
#endif
  }
}

TEST_F(ComponentUnload, ObjectsMadeAndDroppedOnManyThreadsAllCount) {
  std::vector<std::thread> threads;
  for (std::uint32_t t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (std::uint32_t n = 0; n < 6; ++n) {
        const auto factory = Factory();
        com_ptr<IInspectable> instance;
        check_hresult(factory->ActivateInstance(instance.put()));
        com_ptr<abi::ISorvane> object;
        check_hresult(factory.as<abi::ISorvaneStatics>()->Create(object.put()));
        const Ombrel::Sorvane sorvane(object);
        EXPECT_FALSE(Library().can_unload_now());
        if (n % 2 == 0) {
          EXPECT_TRUE(sorvane.PrepareAsync(FirstTable()).get());
          const Bytes data = RandomBytes(17, 10 * t + n);
          EXPECT_EQ(Encrypt(sorvane, data), ReferenceCiphertext(FirstKey(), data));
        } else {
          auto dropped = sorvane.PrepareAsync(FirstTable());  // released while it may still run
        }
        Library().can_unload_now();  // asked while others are busy: empties nothing in use
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(BecomesUnloadable());
}

}  // namespace
}  // namespace component_test
