// The blocking sorvane_encrypt lends the caller's bytes to the component
// instead of copying them. Once it has returned, however it ends, no thread
// may read them: the caller may free them. Each allocation that the calling
// thread makes in the call is failed in turn, and the failure comes late:
// only once a pool thread has begun to read the lent bytes (or, when no work
// has started, after a while). The bytes lie in a mapping that becomes
// unreadable the moment the call returns, so a read after that ends the test
// with SIGSEGV (AddressSanitizer reports it too).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "InstrumentedAllocator.h"
#include "ombrel/ComponentLibrary.h"
#include "sorvane/sorvane.h"
#include "tablegen/IdentityTable.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough that copying it keeps a thread busy for milliseconds.
constexpr std::size_t DataSize = std::size_t{64} << 20;

// Fresh anonymous memory, never touched: its bytes are zero, and its first
// page becomes resident when some thread first reads it.
class Mapping {
 public:
  explicit Mapping(std::size_t size)
      : size_(size), bytes_(mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
    if (bytes_ == MAP_FAILED) throw std::runtime_error("mmap failed");
  }
  ~Mapping() { munmap(bytes_, size_); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  const void* data() const noexcept { return bytes_; }
  std::size_t size() const noexcept { return size_; }
  bool FirstPageRead() const noexcept {
    unsigned char resident = 0;
    return mincore(bytes_, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), &resident) == 0 && (resident & 1);
  }
  void Forbid() const { ASSERT_EQ(mprotect(bytes_, size_, PROT_NONE), 0); }

 private:
  std::size_t size_;
  void* bytes_;
};

const Mapping* lentNow = nullptr;

// Before the failing allocation: until a thread reads the lent bytes, or
// for 200 ms where none does (the work has not started).
void UntilTheLentBytesAreRead() {
  const auto deadline = Clock::now() + 200ms;
  while (!lentNow->FirstPageRead() && Clock::now() < deadline) std::this_thread::sleep_for(20us);
}

const sorvane::ByteVector& Table() {
  static const sorvane::ByteVector table = sorvane::tablegen::MakeIdentityTable(
      {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0},
      {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f});
  return table;
}

// A prepared cipher of the component built here.
sorvane_cipher* PreparedCipher() {
  sorvane_component* component = nullptr;
  sorvane_cipher* cipher = nullptr;
  EXPECT_EQ(sorvane_component_open(SORVANE_LIBRARY_PATH, &component), 0);
  EXPECT_EQ(sorvane_cipher_create(component, &cipher), 0);
  sorvane_component_close(component);
  EXPECT_EQ(sorvane_prepare(cipher, Table().data(), Table().size()), 0);
  return cipher;
}

// True once every object of the component is gone, operations and their
// work items included: no work of the component is left to read anything.
bool ComponentIdle() {
  static const ombrel::component_library library = ombrel::component_library::load(SORVANE_LIBRARY_PATH);
  const auto deadline = Clock::now() + 20s;
  while (Clock::now() < deadline) {
    if (library.can_unload_now()) return true;
    std::this_thread::sleep_for(100us);
  }
  return false;
}

struct Outcome {
  sorvane_hresult code;
  std::string text;
};

// sorvane_encrypt of fresh lent bytes, failing the calling thread's
// allocation `n` (0: none); `counted` is how many it made.
Outcome EncryptLent(long n, long& counted) {
  const Mapping lent(DataSize);
  lentNow = &lent;
  sorvane_cipher* cipher = PreparedCipher();
  char* text = nullptr;
  std::size_t length = 0;
  allocation_test::ArmAllocationFailureOnThisThread(n, UntilTheLentBytesAreRead);
  const sorvane_hresult code = sorvane_encrypt(cipher, lent.data(), lent.size(), &text, &length);
  counted = allocation_test::DisarmAllocationFailureOnThisThread();
  lent.Forbid();  // a thread that still reads the lent bytes faults from here on
  sorvane_cipher_close(cipher);
  EXPECT_TRUE(ComponentIdle());
  Outcome outcome{code, text ? std::string(text, length) : std::string()};
  sorvane_text_free(text);
  return outcome;
}

TEST(LentBytes, NoThreadReadsThemOnceTheBlockingEncryptHasReturned) {
  long counted = 0;
  const Outcome unfailed = EncryptLent(0, counted);
  ASSERT_EQ(unfailed.code, 0) << sorvane_last_message();
  ASSERT_EQ(unfailed.text.size(), (DataSize + 2) / 3 * 4);
  long failures = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of the calling thread failed");
    const Outcome outcome = EncryptLent(n, counted);
    if (outcome.code == 0) {
      EXPECT_EQ(outcome.text, unfailed.text);
    } else {
      EXPECT_EQ(static_cast<std::uint32_t>(outcome.code), 0x8007000Eu) << sorvane_last_message();
      EXPECT_EQ(outcome.text, "");
      ++failures;
    }
    if (counted < n) break;  // no n-th allocation in this call: every one has been failed
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
