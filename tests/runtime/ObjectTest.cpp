/*
 * Checks the object base that supplies reference counting, interface lookup, class information and
 * weak references to a class listing its interfaces. Sample is the object under test: its two
 * interfaces return different numbers, and an optional counter records its destruction. The tests
 * combine that counter with the module's object count to show when objects and weak reference
 * records go away. The last two tests repeat the counting with several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ombrel/runtime/Activation.h"
#include "ombrel/runtime/Buffer.h"
#include "ombrel/runtime/Implements.h"

namespace {

using namespace ombrel;

// The two interfaces exist just for these tests; their distinct iids are what lookup tells them
// apart by.
struct IFirst : IInspectable {
  static constexpr guid iid{0x11111111, 0x1111, 0x5111, {1, 1, 1, 1, 1, 1, 1, 1}};
  virtual hresult First(int* value) noexcept = 0;
};
struct ISecond : IInspectable {
  static constexpr guid iid{0x22222222, 0x2222, 0x5222, {2, 2, 2, 2, 2, 2, 2, 2}};
  virtual hresult Second(int* value) noexcept = 0;
};

class Sample final : public implements<Sample, IFirst, ISecond> {
 public:
  static constexpr std::u16string_view runtime_class_name = u"Test.Sample";
  // The counter is borrowed and must outlive the object, since the destructor increments it. It is
  // atomic because the last release may happen on another thread.
  explicit Sample(std::atomic<int>* destroyed = nullptr) : destroyed_(destroyed) {}
  ~Sample() override {
    if (destroyed_) ++*destroyed_;
  }
  // The comma operator stores the value first and then yields ok as the result. 1 here and 2 below
  // reveal which interface a call really reached.
  hresult First(int* value) noexcept override { return *value = 1, hr::ok; }
  hresult Second(int* value) noexcept override { return *value = 2, hr::ok; }

 private:
  std::atomic<int>* destroyed_;
};

TEST(RuntimeObjects, QueryInterfaceFindsEachListedInterfaceAndOneIdentity) {
  const com_ptr<Sample> sample = make_self<Sample>();
  int value = 0;
  sample.as<ISecond>()->Second(&value);
  EXPECT_EQ(value, 2);
  sample.as<IFirst>()->First(&value);
  EXPECT_EQ(value, 1);
  // COM identity: asking for IUnknown must give the same pointer whichever interface the question
  // starts from.
  EXPECT_EQ(sample.as<ISecond>().as<IUnknown>(), sample.as<IFirst>().as<IUnknown>());
  // Sample does not list these three; the implements base answers for them.
  EXPECT_TRUE(sample.try_as<IAgileObject>());
  EXPECT_TRUE(sample.try_as<IInspectable>());
  EXPECT_TRUE(sample.try_as<IWeakReferenceSource>());
  EXPECT_FALSE(sample.try_as<IBuffer>());

  // A non-null start shows that a failed query clears the output.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(sample->QueryInterface(guid_of<IBuffer>(), &none), hr::no_interface);
  EXPECT_EQ(none, nullptr);
}

TEST(RuntimeObjects, InspectableAnswers) {
  const com_ptr<ISecond> sample = make_self<Sample>().as<ISecond>();
  std::uint32_t count = 0;
  guid* iids = nullptr;
  ASSERT_EQ(sample->GetIids(&count, &iids), hr::ok);
  // The listed interfaces alone are reported, in the order given to implements. The array belongs
  // to the caller, who frees it with free_iids.
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(iids[0], guid_of<IFirst>());
  EXPECT_EQ(iids[1], guid_of<ISecond>());
  free_iids(iids);

  hstring name;
  ASSERT_EQ(sample->GetRuntimeClassName(name.put()), hr::ok);
  EXPECT_EQ(name, std::u16string_view(u"Test.Sample"));
  // Starts at a value other than the expected one, so an unwritten output would fail.
  TrustLevel level = TrustLevel::FullTrust;
  ASSERT_EQ(sample->GetTrustLevel(&level), hr::ok);
  EXPECT_EQ(level, TrustLevel::BaseTrust);
}

TEST(RuntimeObjects, ReferencesKeepTheObjectAndTheModuleCount) {
  std::atomic<int> destroyed{0};
  const std::uint32_t before = module_object_count().load();
  {
    com_ptr<Sample> sample = make_self<Sample>(&destroyed);
    EXPECT_EQ(module_object_count().load(), before + 1);
    com_ptr<IFirst> first = sample.as<IFirst>();
    // The first holder lets go while the interface pointer remains, so the object must survive
    // until the block ends.
    sample.reset();
    EXPECT_EQ(destroyed.load(), 0);
  }
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(module_object_count().load(), before);
}

TEST(RuntimeObjects, WeakReferenceResolvesOnlyWhileTheObjectLives) {
  const std::uint32_t before = module_object_count().load();
  com_ptr<IWeakReference> weak;
  {
    const com_ptr<Sample> sample = make_self<Sample>();
    check_hresult(sample.as<IWeakReferenceSource>()->GetWeakReference(weak.put()));
    com_ptr<ISecond> again;
    ASSERT_EQ(weak->Resolve(guid_of<ISecond>(), again.put_void()), hr::ok);
    EXPECT_EQ(again.as<IUnknown>(), sample.as<IUnknown>());
    com_ptr<IWeakReference> second;
    check_hresult(sample.as<IWeakReferenceSource>()->GetWeakReference(second.put()));
    EXPECT_EQ(second, weak);  // one record per object
  }
  com_ptr<IFirst> gone;
  // Resolving a dead object is a success with a null result, so callers must test the pointer and
  // not just the code.
  EXPECT_EQ(weak->Resolve(guid_of<IFirst>(), gone.put_void()), hr::ok);
  EXPECT_FALSE(gone);
  EXPECT_EQ(module_object_count().load(), before + 1);  // the record itself
  weak.reset();
  EXPECT_EQ(module_object_count().load(), before);
}

TEST(RuntimeObjects, ResolvingRacesTheLastReleaseSafely) {
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> destroyed{0};
    com_ptr<Sample> sample = make_self<Sample>(&destroyed);
    com_ptr<IWeakReference> weak;
    check_hresult(sample.as<IWeakReferenceSource>()->GetWeakReference(weak.put()));
    // Holds the resolvers back until all are started, so that their calls overlap the release
    // below.
    std::atomic<bool> go{false};
    std::vector<std::thread> resolvers;
    for (int i = 0; i < 4; ++i) {
      resolvers.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int n = 0; n < 50; ++n) {
          com_ptr<IFirst> strong;
          weak->Resolve(guid_of<IFirst>(), strong.put_void());
          if (strong) {
            int value = 0;
            strong->First(&value);
            EXPECT_EQ(value, 1);
            // While strong holds a reference the destructor must not have run, even if the main
            // thread has already released its own.
            EXPECT_EQ(destroyed.load(), 0);
          }
        }
      });
    }
    go = true;
    sample.reset();
    // A resolver may hold the last reference, so destruction is certain only after the joins. They
    // also keep the captured locals alive for the threads.
    for (auto& resolver : resolvers) resolver.join();
    EXPECT_EQ(destroyed.load(), 1);
  }
}

TEST(RuntimeObjects, ConcurrentReferencesBalance) {
  std::atomic<int> destroyed{0};
  {
    const com_ptr<Sample> sample = make_self<Sample>(&destroyed);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        // Each pass takes a reference and drops it at once, 80,000 pairs over eight threads; one
        // lost update would destroy the object early or never.
        for (int n = 0; n < 10000; ++n) com_ptr<IFirst> copy = sample.as<IFirst>();
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(destroyed.load(), 0);
  }
  EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
