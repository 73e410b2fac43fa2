/*
 * Loads the C interface's entry points from an open library and drives one asynchronous encryption
 * through them in a child process. A thread of its own prepares a cipher, starts the encryption
 * and waits on a Completion that RecordCompletion fills in, perhaps from another thread. The
 * outcome travels back as a Step, which the child hands over as its exit status. The table should
 * be made before the fork, since a child inherits what the parent has already built.
 */
#include "LoadedInterface.h"

#include <dlfcn.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "tablegen/TableMaker.h"
#include "tests/support/RandomBytes.h"

namespace capi_loaded_test {
namespace {

using namespace std::chrono_literals;

template <class Function>
void Look(void* library, const char* name, Function& entry) {
  // dlsym gives null for a name it does not find, and Find turns any null into false.
  entry = reinterpret_cast<Function>(dlsym(library, name));
}

const sorvane::ByteVector& Table() {
  static const sorvane::ByteVector table = sorvane::tablegen::MakeTable(
      {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xff, 0xfe}, {.seed = 13});
  return table;
}

// Set once per thread and never reset. Being constant-initialised, it needs no initialiser to run
// on a thread's first read.
constinit thread_local bool completionReturned = false;

// The outcome of the one completion, announced at once to the waiting host.
struct Completion {
  // Written before the encryption starts and not changed afterwards, so RecordCompletion can read
  // it without the lock.
  std::thread::id starter;
  std::mutex lock;
  std::condition_variable changed;
  bool begun = false;
  sorvane_hresult result = -1;
};

// Lives in this program, not in the library that calls it.
void RecordCompletion(void* context, sorvane_hresult result, const char*, size_t) {
  {
    auto* completion = static_cast<Completion*>(context);
    const std::lock_guard held(completion->lock);
    completion->result = result;
    completion->begun = true;
    completion->changed.notify_all();
  }
  // Reads the Completion after releasing the lock, so begun alone does not allow the host to
  // destroy it; the host also waits for the count to reach 0.
  if (std::this_thread::get_id() != static_cast<Completion*>(context)->starter) completionReturned = true;
}

template <class Condition>
bool BecomesTrue(Condition condition, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Gives up the processor, so that on a single one the thread being waited for can run.
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

bool CInterface::Find(void* library) {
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

bool OnOneProcessor() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    // Picks the lowest processor allowed: with 2 and 5 allowed, it skips 0 and 1 and pins to 2.
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
  }
  return false;
}

int EncryptAsyncAndWaitUntilNoneCounted(void* library, std::size_t dataSize) {
  const sorvane::ByteVector data = sorvane::test::RandomBytes(dataSize, 3);  // freed after the wait
  // Written by the host thread and read only after join, so it needs no lock.
  int step = Done;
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
      c.cipherClose(cipher);
      c.componentClose(component);
      step = NotPrepared;
      return;
    }
    Completion completion;
    completion.starter = std::this_thread::get_id();
    const sorvane_hresult started = c.encryptAsync(cipher, data.data(), data.size(), RecordCompletion, &completion);
    // Both handles are closed before the wait, while the encryption may still be running.
    c.cipherClose(cipher);
    c.componentClose(component);
    if (SORVANE_FAILED(started)) {
      step = NotStarted;
      return;
    }
    std::unique_lock held(completion.lock);
    // The predicate also covers a completion that ran before this wait began, whose notification
    // would otherwise be missed.
    if (!completion.changed.wait_for(held, 240s, [&] { return completion.begun; })) {
      step = NeverCompleted;
    } else if (completion.result != SORVANE_S_OK) {
      step = CompletedWithFailure;
    } else {
      held.unlock();
      // Polled only once begun is seen, because a count of 0 before that could mean the completion
      // has yet to start.
      if (!BecomesTrue([&] { return c.completionsRunning() == 0; }, 60s)) step = StillCounted;
    }
  });
  host.join();
  return step;
}

bool CompletionReturnedOnThisPoolThread() noexcept { return completionReturned; }

void MakeTable() { Table(); }

std::string InChild(const std::function<int()>& body) {
  // Empties the buffers before the fork, or the child's own flush would write the parent's pending
  // output a second time.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    const int code = body();
    std::fflush(nullptr);
    // Skips static destructors and exit handlers, hence the flush by hand above. A body returning
    // FreedUncounted (21) gives "exit 21" in the parent.
    _exit(code);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return "waitpid failed";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

}  // namespace capi_loaded_test
