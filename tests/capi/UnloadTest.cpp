// A host may unload libsorvane-c.so once each completion it started has begun
// and sorvane_completions_running() is 0, while a pool thread may still be on
// its way out of the library's code: the library must stay mapped. Each case
// runs in a child process that loads the library itself, so that nothing else
// holds it open.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "sorvane/sorvane.h"
#include "tablegen/TableMaker.h"
#include "tests/support/RandomBytes.h"

namespace {

using namespace std::chrono_literals;

// What a child process reports by its exit status.
enum Step : int {
  Unloaded = 0,
  NoProcessor = 10,
  NotLoaded,
  EntryMissing,
  NotPrepared,
  NotStarted,
  NeverCompleted,
  CompletedWithFailure,
  StillCounted,
  CloseFailed,
  Unmapped,
};

// The C interface's entry points, looked up in the loaded library.
struct CInterface {
  decltype(&sorvane_component_open) componentOpen = nullptr;
  decltype(&sorvane_component_close) componentClose = nullptr;
  decltype(&sorvane_cipher_create) cipherCreate = nullptr;
  decltype(&sorvane_cipher_close) cipherClose = nullptr;
  decltype(&sorvane_prepare) prepare = nullptr;
  decltype(&sorvane_encrypt_async) encryptAsync = nullptr;
  decltype(&sorvane_completions_running) completionsRunning = nullptr;

  bool Find(void* library) {
    Look(library, "sorvane_component_open", componentOpen);
    Look(library, "sorvane_component_close", componentClose);
    Look(library, "sorvane_cipher_create", cipherCreate);
    Look(library, "sorvane_cipher_close", cipherClose);
    Look(library, "sorvane_prepare", prepare);
    Look(library, "sorvane_encrypt_async", encryptAsync);
    Look(library, "sorvane_completions_running", completionsRunning);
    return componentOpen && componentClose && cipherCreate && cipherClose && prepare && encryptAsync &&
           completionsRunning;
  }

  template <class Function>
  static void Look(void* library, const char* name, Function& entry) {
    entry = reinterpret_cast<Function>(dlsym(library, name));
  }
};

const sorvane::ByteVector& Table() {
  static const sorvane::ByteVector table = sorvane::tablegen::MakeTable(
      {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xff, 0xfe}, {.seed = 13});
  return table;
}

// The outcome of the one completion, announced at once to the waiting host.
struct Completion {
  std::mutex lock;
  std::condition_variable changed;
  bool begun = false;
  sorvane_hresult result = -1;
};

// Lives in this program, not in the library that calls it.
void RecordCompletion(void* context, sorvane_hresult result, const char*, size_t) {
  auto* completion = static_cast<Completion*>(context);
  const std::lock_guard held(completion->lock);
  completion->result = result;
  completion->begun = true;
  completion->changed.notify_all();
}

// Polls without sleeping: the host closes the library as early as it may.
template <class Condition>
bool BecomesTrue(Condition condition, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Keeps the calling thread, and every thread it starts, on one processor of
// those it may use: the pool thread and the closing host then take turns, as
// on a busy machine, instead of racing on two.
bool OnOneProcessor() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
  }
  return false;
}

// On a thread that then ends (so that none of the library's thread-local
// state holds it loaded), loads the C interface, encrypts `dataSize` bytes
// without waiting and waits as a host does: the completion has begun, then no
// completion is counted. Then closes the library and lives on while the pool
// thread that ran the completion finishes.
int EncryptAsyncThenUnload(std::size_t dataSize) {
  if (!OnOneProcessor()) return NoProcessor;
  void* library = dlopen(SORVANE_C_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!library) return NotLoaded;
  const std::vector<std::uint8_t> data = sorvane::test::RandomBytes(dataSize, 3);  // freed after the close
  int step = Unloaded;
  std::thread host([&] {
    CInterface c;
    if (!c.Find(library)) {
      step = EntryMissing;
      return;
    }
    sorvane_component* component = nullptr;
    sorvane_cipher* cipher = nullptr;
    if (SORVANE_FAILED(c.componentOpen(SORVANE_LIBRARY_PATH, &component)) ||
        SORVANE_FAILED(c.cipherCreate(component, &cipher)) ||
        SORVANE_FAILED(c.prepare(cipher, Table().data(), Table().size()))) {
      step = NotPrepared;
      return;
    }
    Completion completion;
    if (SORVANE_FAILED(c.encryptAsync(cipher, data.data(), data.size(), RecordCompletion, &completion))) {
      step = NotStarted;
      return;
    }
    c.cipherClose(cipher);
    c.componentClose(component);
    std::unique_lock held(completion.lock);
    if (!completion.changed.wait_for(held, 240s, [&] { return completion.begun; })) {
      step = NeverCompleted;
    } else if (completion.result != SORVANE_S_OK) {
      step = CompletedWithFailure;
    } else {
      held.unlock();
      if (!BecomesTrue([&] { return c.completionsRunning() == 0; }, 60s)) step = StillCounted;
    }
  });
  host.join();
  if (step != Unloaded) return step;
  if (dlclose(library) != 0) return CloseFailed;
  std::this_thread::sleep_for(500ms);  // the pool thread frees the text and the handler meanwhile
  return Unloaded;
}

// How a child that ran `body` ended.
template <class Body>
std::string InChild(Body body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    const int code = body();
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return "waitpid failed";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

// Long enough that the pool thread is still freeing the text's copies when a
// host that closes as early as it may has closed the library; less under
// ThreadSanitizer, which makes the cipher itself many times slower.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t LargeData = 8u << 20;
#else
constexpr std::size_t LargeData = 64u << 20;
#endif

TEST(CInterfaceUnload, ClosingOnceNoCompletionIsCountedLeavesThePoolThreadItsCode) {
  Table();  // made once, before any child
  for (int run = 0; run < 6; ++run) {
    EXPECT_EQ(InChild([] { return EncryptAsyncThenUnload(LargeData); }), "exit 0") << "run " << run;
  }
}

// The C interface used on a thread that has ended, then closed: looking for
// it without loading it (RTLD_NOLOAD) still finds it.
int UseThenCloseAndFindAgain() {
  void* library = dlopen(SORVANE_C_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!library) return NotLoaded;
  int step = Unloaded;
  std::thread host([&] {
    CInterface c;
    if (!c.Find(library)) {
      step = EntryMissing;
      return;
    }
    sorvane_component* component = nullptr;
    sorvane_cipher* cipher = nullptr;
    if (SORVANE_FAILED(c.componentOpen(SORVANE_LIBRARY_PATH, &component)) ||
        SORVANE_FAILED(c.cipherCreate(component, &cipher))) {
      step = NotPrepared;
    }
    c.cipherClose(cipher);
    c.componentClose(component);
  });
  host.join();
  if (step != Unloaded) return step;
  if (dlclose(library) != 0) return CloseFailed;
  void* again = dlopen(SORVANE_C_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (!again) return Unmapped;
  dlclose(again);
  return Unloaded;
}

TEST(CInterfaceUnload, TheLibraryStaysMappedAfterTheHostClosesIt) {
  EXPECT_EQ(InChild(UseThenCloseAndFindAgain), "exit 0") << "exit " << Unmapped << ": unmapped on close";
}

}  // namespace
