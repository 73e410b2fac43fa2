// Every allocation that activation, PrepareAsync and EncryptAsync make is
// failed once, n = 1 to the last, through the component's ABI. Each failure
// must end as an application expects: the starting call returns 0x8007000E
// with no object, or the operation ends in Error with 0x8007000E (or
// 0x80040301 when the working copy cannot be obtained); the object keeps its
// state, so the same call without the failure then succeeds with the right
// result; and once everything is released the library may unload. Run under
// AddressSanitizer, LeakSanitizer adds that nothing leaked.
//
// A failure may also be absorbed, where the code has a sound way round it
// (a pool that cannot add a worker still has one); then the call succeeds
// with the right result, and the sweep counts it.
//
// The component keeps tables, working copies, data and ciphertext in
// mappings of its own, not from operator new; a mapping that cannot be had
// is tested last, with an address-space limit.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "InstrumentedAllocator.h"
#include "ombrel/Buffers.h"
#include "ombrel/ComponentLibrary.h"
#include "ombrel/abi/Ombrel.h"
#include "cipher/TableLayout.h"
#include "ombrel/runtime/HResultError.h"
#include "tablegen/ReferenceLea.h"
#include "tablegen/TableMaker.h"
#include "tests/support/Mappings.h"

namespace {

using allocation_test::ArmAllocationFailure;
using allocation_test::DisarmAllocationFailure;
using allocation_test::StopWatching;
using allocation_test::WatchFreedBlocks;
using ombrel::com_ptr;
using ombrel::hresult;
using Bytes = sorvane::ByteVector;

constexpr hresult OutOfMemory = ombrel::hr::out_of_memory;
constexpr hresult NotPrepared = ombrel::make_hresult(0x80040201);
constexpr hresult WorkingCopyMissing = ombrel::make_hresult(0x80040301);

const ombrel::component_library& Library() {
  static const ombrel::component_library library = ombrel::component_library::load(SORVANE_LIBRARY_PATH);
  return library;
}

const sorvane::tablegen::Key Key{0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const sorvane::tablegen::Block Counter{0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7,
                                       0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xff, 0xfe};

const Bytes& Table() {
  static const Bytes table = [] {
    sorvane::tablegen::TableOptions options;
    options.seed = 7;
    return sorvane::tablegen::MakeTable(Key, Counter, options);
  }();
  return table;
}

// The table's middle round keys in twelve-byte chunks: a freed block holding
// any 24-byte run of them holds one of these.
std::vector<allocation_test::KeyRun> RoundKeyRuns() {
  constexpr std::size_t RegionSize = sorvane::MiddleRoundCount * sorvane::RoundKeyRecordSize;
  std::vector<allocation_test::KeyRun> runs(RegionSize / std::tuple_size_v<allocation_test::KeyRun>);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::memcpy(runs[i].data(), Table().data() + sorvane::MiddleRoundKeysOffset + i * runs[i].size(), runs[i].size());
  }
  return runs;
}

Bytes Data(std::size_t length) {
  Bytes data(length);
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return data;
}

std::string Base64(const Bytes& bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t bits = std::uint32_t{bytes[i]} << 16;
    if (n > 1) bits |= std::uint32_t{bytes[i + 1]} << 8;
    if (n > 2) bits |= bytes[i + 2];
    for (std::size_t k = 0; k < 4; ++k) text.push_back(k <= n ? alphabet[(bits >> (18 - 6 * k)) & 63] : '=');
  }
  return text;
}

// Waits without allocating until the operation has ended and its work item
// has let it go, and a moment more, so that the pool's worker is idle again:
// the next attempt then finds a waiting worker, and the pool adds none (which
// would shift the count of allocations from one attempt to the next).
template <class Operation>
bool Ended(Operation* operation) {
  const auto info = com_ptr<Operation>(operation).template as<ombrel::IAsyncInfo>();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  ombrel::AsyncStatus status = ombrel::AsyncStatus::Started;
  while (std::chrono::steady_clock::now() < deadline) {
    if (info->get_Status(&status) != ombrel::hr::ok) return false;
    operation->AddRef();
    const bool onlyOurs = operation->Release() == 2;  // the caller's and `info`
    if (status != ombrel::AsyncStatus::Started && onlyOurs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

// Several operations at once, so that the pool has more than one worker
// waiting when the sweep starts.
void WarmPool(Ombrel::abi::ISorvane* object, ombrel::IBuffer* data) {
  std::vector<com_ptr<ombrel::IAsyncOperation<ombrel::HSTRING>>> operations(4);
  for (auto& operation : operations) ombrel::check_hresult(object->EncryptAsync(data, operation.put()));
  for (auto& operation : operations) EXPECT_TRUE(Ended(operation.get()));
}

struct Result {
  hresult code;
  std::string message;
  std::string text;  // the Base64 result of an encryption
};

Result Outcome(ombrel::IAsyncOperation<bool>* operation) {
  bool value = false;
  const hresult code = operation->GetResults(&value);
  if (ombrel::failed(code)) return {code, ombrel::to_string(ombrel::hresult_error(code, ombrel::take_thread_error_info).message().view()), {}};
  return {value ? ombrel::hr::ok : ombrel::hr::fail, {}, {}};
}

Result Outcome(ombrel::IAsyncOperation<ombrel::HSTRING>* operation) {
  ombrel::hstring text;
  const hresult code = operation->GetResults(text.put());
  if (ombrel::failed(code)) return {code, ombrel::to_string(ombrel::hresult_error(code, ombrel::take_thread_error_info).message().view()), {}};
  return {code, {}, ombrel::to_string(text.view())};
}

com_ptr<Ombrel::abi::ISorvane> NewCipherObject() {
  const auto statics = Library().activation_factory(Ombrel::abi::Sorvane::class_name).as<Ombrel::abi::ISorvaneStatics>();
  com_ptr<Ombrel::abi::ISorvane> object;
  ombrel::check_hresult(statics->Create(object.put()));
  return object;
}

Result Prepare(Ombrel::abi::ISorvane* object, ombrel::IBuffer* table) {
  com_ptr<ombrel::IAsyncOperation<bool>> operation;
  ombrel::check_hresult(object->PrepareAsync(table, operation.put()));
  EXPECT_TRUE(Ended(operation.get()));
  return Outcome(operation.get());
}

Result Encrypt(Ombrel::abi::ISorvane* object, ombrel::IBuffer* data) {
  com_ptr<ombrel::IAsyncOperation<ombrel::HSTRING>> operation;
  ombrel::check_hresult(object->EncryptAsync(data, operation.put()));
  EXPECT_TRUE(Ended(operation.get()));
  return Outcome(operation.get());
}

bool BecomesUnloadable() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Library().can_unload_now()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Sweeps `attempt` over n = 1, 2, ... until a run makes fewer than n
// allocations. `attempt(n, counted)` arms the failure itself, around exactly
// the calls under test, and returns whether the failure was absorbed. Every
// block freed meanwhile, on any thread, must be free of the round keys: key
// material is wiped on the paths of a failure too.
template <class Attempt>
void Sweep(const char* what, Attempt attempt) {
  allocation_test::SetWatchedRuns(RoundKeyRuns());
  long points = 0, absorbed = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE(std::string(what) + ": allocation " + std::to_string(n) + " failed");
    long counted = 0;
    WatchFreedBlocks();
    const bool wasAbsorbed = attempt(n, counted);
    const allocation_test::Findings findings = StopWatching();
    EXPECT_EQ(findings.blocks, 0) << "a freed block of " << findings.firstSize << " bytes held a round key";
    if (counted < n) break;  // this run made no n-th allocation: the sweep is through
    ++points;
    if (wasAbsorbed) ++absorbed;
    if (::testing::Test::HasFailure()) break;
  }
  std::cout << "[  sweep   ] " << what << ": " << points << " allocation points failed one by one, " << absorbed
            << " of them absorbed\n";
  EXPECT_GT(points, 0);
  ::testing::Test::RecordProperty(std::string(what) + "_points", static_cast<int>(points));
}

TEST(AllocationSweep, Activation) {
  const ombrel::hstring name(Ombrel::abi::Sorvane::class_name);
  Library();  // loaded before the sweep: loading is not activation
  Sweep("activation", [&name](long n, long& counted) {
    com_ptr<ombrel::IActivationFactory> factory;
    com_ptr<Ombrel::abi::ISorvane> object;
    com_ptr<ombrel::IInspectable> instance;
    hresult got = ombrel::hr::ok, created = ombrel::hr::ok, activated = ombrel::hr::ok;
    ArmAllocationFailure(n);
    got = Library().get_activation_factory_entry()(name.get(), factory.put());
    if (ombrel::succeeded(got)) {
      com_ptr<Ombrel::abi::ISorvaneStatics> statics = factory.as<Ombrel::abi::ISorvaneStatics>();
      created = statics->Create(object.put());
      activated = factory->ActivateInstance(instance.put());
    }
    counted = DisarmAllocationFailure();
    // Each call either hands out its object or fails with 0x8007000E and hands out none.
    EXPECT_TRUE(got == ombrel::hr::ok ? static_cast<bool>(factory) : got == OutOfMemory && !factory) << std::hex << got;
    if (ombrel::succeeded(got)) {
      EXPECT_TRUE(created == ombrel::hr::ok ? static_cast<bool>(object) : created == OutOfMemory && !object)
          << std::hex << created;
      EXPECT_TRUE(activated == ombrel::hr::ok ? static_cast<bool>(instance) : activated == OutOfMemory && !instance)
          << std::hex << activated;
    }
    const bool absorbed = got == ombrel::hr::ok && created == ombrel::hr::ok && activated == ombrel::hr::ok;
    return counted >= n && absorbed;
  });
  EXPECT_TRUE(BecomesUnloadable());
}

TEST(AllocationSweep, PrepareAsync) {
  const auto table = ombrel::make_buffer(Table());
  const Bytes data = Data(40);
  const auto dataBuffer = ombrel::make_buffer(data);
  const std::string expected = Base64(sorvane::tablegen::ReferenceCtrEncrypt(Key, Counter, data));
  {
    const auto warm = NewCipherObject();  // the pool's workers and the cached factories exist
    ASSERT_EQ(Prepare(warm.get(), table.get()).code, ombrel::hr::ok);
    WarmPool(warm.get(), dataBuffer.get());
  }
  Sweep("PrepareAsync", [&](long n, long& counted) {
    const auto object = NewCipherObject();
    com_ptr<ombrel::IAsyncOperation<bool>> operation;
    ArmAllocationFailure(n);
    const hresult started = object->PrepareAsync(table.get(), operation.put());
    const bool ended = ombrel::succeeded(started) && Ended(operation.get());
    counted = DisarmAllocationFailure();

    bool failed;
    if (ombrel::failed(started)) {
      EXPECT_EQ(started, OutOfMemory);
      EXPECT_FALSE(operation);
      failed = true;
    } else {
      EXPECT_TRUE(ended);
      const Result result = Outcome(operation.get());
      failed = result.code != ombrel::hr::ok;
      if (failed) {
        EXPECT_EQ(static_cast<std::uint32_t>(result.code), static_cast<std::uint32_t>(OutOfMemory));
        EXPECT_EQ(result.message, "");  // no message of the component's
      }
    }
    // A failed preparation leaves the object unprepared; the same call then succeeds.
    if (failed) {
      EXPECT_EQ(Encrypt(object.get(), dataBuffer.get()).code, NotPrepared);
    }
    EXPECT_EQ(Prepare(object.get(), table.get()).code, ombrel::hr::ok);
    EXPECT_EQ(Encrypt(object.get(), dataBuffer.get()).text, expected);
    return counted >= n && !failed;
  });
  EXPECT_TRUE(BecomesUnloadable());
}

class EncryptSweep : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EncryptSweep, EncryptAsync) {
  const auto table = ombrel::make_buffer(Table());
  const Bytes data = Data(GetParam());
  const auto dataBuffer = ombrel::make_buffer(data);
  const std::string expected = Base64(sorvane::tablegen::ReferenceCtrEncrypt(Key, Counter, data));
  {
    const auto object = NewCipherObject();
    ASSERT_EQ(Prepare(object.get(), table.get()).code, ombrel::hr::ok);
    ASSERT_EQ(Encrypt(object.get(), dataBuffer.get()).text, expected);  // warms the caches
    WarmPool(object.get(), dataBuffer.get());
    Sweep(("EncryptAsync of " + std::to_string(GetParam()) + " bytes").c_str(), [&](long n, long& counted) {
      com_ptr<ombrel::IAsyncOperation<ombrel::HSTRING>> operation;
      ArmAllocationFailure(n);
      const hresult started = object->EncryptAsync(dataBuffer.get(), operation.put());
      const bool ended = ombrel::succeeded(started) && Ended(operation.get());
      counted = DisarmAllocationFailure();

      bool failed = true;
      if (ombrel::failed(started)) {
        EXPECT_EQ(started, OutOfMemory);
        EXPECT_FALSE(operation);
      } else {
        EXPECT_TRUE(ended);
        const Result result = Outcome(operation.get());
        failed = result.code != ombrel::hr::ok;
        if (!failed) {
          EXPECT_EQ(result.text, expected);
        } else {
          EXPECT_EQ(static_cast<std::uint32_t>(result.code), static_cast<std::uint32_t>(OutOfMemory));
          EXPECT_EQ(result.message, "");
        }
      }
      EXPECT_EQ(Encrypt(object.get(), dataBuffer.get()).text, expected);  // the object is unchanged
      return counted >= n && !failed;
    });
  }
  EXPECT_TRUE(BecomesUnloadable());
}

// A whole cycle, as an application runs it: create, prepare, encrypt, get the
// text, release. No block freed meanwhile, on any thread, holds a round key.
// The table's runtime buffer is made and released inside the cycle too.
TEST_P(EncryptSweep, NoFreedBlockOfAPrepareAndEncryptCycleHoldsARoundKey) {
  const Bytes data = Data(GetParam());
  const auto dataBuffer = ombrel::make_buffer(data);
  const std::string expected = Base64(sorvane::tablegen::ReferenceCtrEncrypt(Key, Counter, data));
  allocation_test::SetWatchedRuns(RoundKeyRuns());
  WatchFreedBlocks();
  {
    const auto table = ombrel::make_buffer(Table());
    const auto object = NewCipherObject();
    EXPECT_EQ(Prepare(object.get(), table.get()).code, ombrel::hr::ok);
    EXPECT_EQ(Encrypt(object.get(), dataBuffer.get()).text, expected);
  }
  EXPECT_TRUE(BecomesUnloadable());  // the last references are gone
  const allocation_test::Findings findings = StopWatching();
  EXPECT_EQ(findings.blocks, 0) << "a freed block of " << findings.firstSize << " bytes held a round key";
}

// Short data stays on the portable path; long data reaches the vector path
// (and its rearranged copy) where the processor has it.
INSTANTIATE_TEST_SUITE_P(Lengths, EncryptSweep, ::testing::Values(std::size_t{100}, std::size_t{2 * 4096 + 999}));

// Runs `call` with no more than 128 KiB of address space to spare, then
// lifts the limit; reports its outcome on standard error.
template <class Call>
Result WithLittleRoom(Call call) {
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  const rlimit tight{static_cast<rlim_t>(sorvane::test::MappedBytes()) + (rlim_t{128} << 10), limit.rlim_max};
  if (setrlimit(RLIMIT_AS, &tight) != 0) std::_Exit(11);
  const Result result = call();
  setrlimit(RLIMIT_AS, &limit);
  std::cerr << std::hex << "ended with 0x" << static_cast<std::uint32_t>(result.code) << " \"" << result.message
            << "\"\n";
  return result;
}

// In the child of a death test, which starts the program afresh, so that its
// component has kept no block for reuse yet: the table's copy (349229 bytes,
// mapped as 512 KiB) cannot be had. Exits 0 when the prepare ended with
// 0x8007000E and left the object unprepared, and the object then prepared
// and encrypted rightly.
[[noreturn]] void PrepareWithoutRoomForTheTable() {
  const auto table = ombrel::make_buffer(Table());
  const Bytes data = Data(100);
  const auto dataBuffer = ombrel::make_buffer(data);
  const auto object = NewCipherObject();
  if (WithLittleRoom([&] { return Prepare(object.get(), table.get()); }).code != OutOfMemory) std::_Exit(12);
  if (Encrypt(object.get(), dataBuffer.get()).code != NotPrepared) std::_Exit(13);
  if (Prepare(object.get(), table.get()).code != ombrel::hr::ok) std::_Exit(14);
  if (Encrypt(object.get(), dataBuffer.get()).text != Base64(sorvane::tablegen::ReferenceCtrEncrypt(Key, Counter, data))) {
    std::_Exit(15);
  }
  std::_Exit(0);
}

// The same for the working copy of a first encryption (248620 bytes on the
// portable path, mapped as 256 KiB): 0x80040301, and the object then encrypts rightly.
[[noreturn]] void EncryptWithoutRoomForTheWorkingCopy() {
  const auto table = ombrel::make_buffer(Table());
  const Bytes data = Data(100);
  const auto dataBuffer = ombrel::make_buffer(data);
  const auto object = NewCipherObject();
  if (Prepare(object.get(), table.get()).code != ombrel::hr::ok) std::_Exit(10);
  const Result refused = WithLittleRoom([&] { return Encrypt(object.get(), dataBuffer.get()); });
  if (refused.code != WorkingCopyMissing ||
      refused.message != "Failed to encrypt data: NativeEncryptMemoryError: could not obtain the working copy of the "
                         "cipher table") {
    std::_Exit(12);
  }
  if (Encrypt(object.get(), dataBuffer.get()).text != Base64(sorvane::tablegen::ReferenceCtrEncrypt(Key, Counter, data))) {
    std::_Exit(13);
  }
  std::_Exit(0);
}

TEST(ComponentMemory, ACallWithoutRoomForItsCopiesFailsAsOutOfMemoryAndChangesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers map more address space than a limit can leave room for";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PrepareWithoutRoomForTheTable(), testing::ExitedWithCode(0), "ended with 0x8007000e \"\"");
  EXPECT_EXIT(EncryptWithoutRoomForTheWorkingCopy(), testing::ExitedWithCode(0), "ended with 0x80040301 ");
}

}  // namespace
