// After fork(), the child never calls a completion function of an operation
// started before the fork, and sorvane_completions_running() counts only the
// completions running in the child. Each child ends through exit(), so that
// static destructors (the pool's among them) run, and a watchdog ends a child
// that hangs.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Support.h"

namespace {

// Set in a child forked here: the parent's threads, which the child does not
// have, left their memory behind, and the leak check would report it.
bool forkedChild = false;

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" [[gnu::used]] int __lsan_is_turned_off() { return forkedChild ? 1 : 0; }
#endif

namespace capi_test {
namespace {

// Long enough to be still queued or running when the child is forked; less
// under ThreadSanitizer, which makes the cipher itself many times slower.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t ParentDataSize = 1u << 20;
#else
constexpr std::size_t ParentDataSize = 4u << 20;
#endif
// Enough children that one forked with the parent's work still queued is
// all but certain.
constexpr int Children = 20;
constexpr unsigned WatchdogSeconds = 120;

// What a child reports by its exit status.
enum ChildEnd : int {
  Ended = 0,
  ParentsCalledHere = 40,
  OwnNotStarted,
  OwnNeverCompleted,
  OwnWrong,
  Counted,
  CountedAfterReturn,
};
const char* const Legend =
    "; exit 40: the parent's completion was called in the child, 41/42/43: the child's own operation did not "
    "start/complete/give its ciphertext, 44: the count inside the child was wrong, 45: the count after the "
    "completion returned was wrong, signal 14: the watchdog";

// How a child that ran `body` and then exited normally ended: "exit N" or
// "killed by signal N".
std::string InForkedChild(const std::function<int()>& body, unsigned watchdogSeconds = WatchdogSeconds) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    forkedChild = true;
    alarm(watchdogSeconds);
    std::exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return "waitpid failed";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

// The completion of an operation started by the test's process: recorded
// there, and ending any other process that calls it at once.
struct ParentCompletion {
  const pid_t owner = getpid();
  Completions completions;

  static void Record(void* context, sorvane_hresult result, const char* text, std::size_t length) {
    auto* self = static_cast<ParentCompletion*>(context);
    if (getpid() != self->owner) _exit(ParentsCalledHere);
    Completions::Record(&self->completions, result, text, length);
  }
};

class CInterfaceFork : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Prepare(cipher_.get(), TestTable()), Outcome{});
    parentExpected_ = Encrypt(cipher_.get(), parentData_);
    ASSERT_EQ(parentExpected_.code, 0u) << parentExpected_;
  }

  // Starts the parent's encryption, forks a child that runs `child`, and
  // checks both: the child ended normally, the parent's completion came
  // once, with the ciphertext.
  void ForkAfterEachOfManyEncryptions(const std::function<int()>& child) {
    std::vector<std::unique_ptr<ParentCompletion>> parents;
    for (int run = 0; run < Children; ++run) {
      parents.push_back(std::make_unique<ParentCompletion>());
      ASSERT_EQ(sorvane_encrypt_async(cipher_.get(), parentData_.data(), parentData_.size(), ParentCompletion::Record,
                                      parents.back().get()),
                0);
      EXPECT_EQ(InForkedChild(child), "exit 0") << "child " << run << Legend;
      ASSERT_TRUE(parents.back()->completions.WaitFor(1)) << "child " << run;
    }
    for (const auto& parent : parents) EXPECT_EQ(parent->completions.Received(), std::vector{parentExpected_});
  }

  const Cipher cipher_ = NewCipher();
  const Bytes parentData_ = RandomBytes(ParentDataSize, 7);
  Outcome parentExpected_;
};

// The child's worker would otherwise take the parent's queued work first.
TEST_F(CInterfaceFork, AChildThatEncryptsGetsItsOwnCompletionOnly) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not support threads started after a fork";
#elif defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator may stay locked in a child by a thread that the fork did not copy";
#endif
  const Bytes childData = RandomBytes(1000, 8);
  const Bytes childExpected = ReferenceCiphertext(childData);
  ForkAfterEachOfManyEncryptions([&] {
    Completions own;
    if (sorvane_encrypt_async(cipher_.get(), childData.data(), childData.size(), Completions::Record, &own) != 0) {
      return OwnNotStarted;
    }
    if (!own.WaitFor(1)) return OwnNeverCompleted;
    const std::vector<Outcome> received = own.Received();
    if (received.size() != 1 || received[0].code != 0 || DecodeBase64(received[0].text) != childExpected) {
      return OwnWrong;
    }
    return Ended;
  });
}

// The time a prepare of a new cipher takes from its start to its completion.
std::chrono::nanoseconds PrepareTime() {
  std::vector<std::chrono::nanoseconds> times;
  for (int i = 0; i < 9; ++i) {
    const Cipher fresh = NewCipher();
    const auto start = std::chrono::steady_clock::now();
    if (Prepare(fresh.get(), TestTable()) != Outcome{}) return {};
    times.push_back(std::chrono::steady_clock::now() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A child forked while a prepare of a new cipher runs prepares that cipher
// and encrypts with it, wherever the parent's prepare was: queued, copying,
// checking the signature, keeping the table, or done.
TEST_F(CInterfaceFork, AChildForkedDuringAPrepareCanPrepareAndEncrypt) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not support threads started after a fork";
#elif defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator may stay locked in a child by a thread that the fork did not copy";
#endif
  const Bytes childData = RandomBytes(100, 9);
  const Bytes childExpected = ReferenceCiphertext(childData);
  const std::chrono::nanoseconds took = PrepareTime();
  ASSERT_GT(took.count(), 0);
  // Fork points spread evenly over one and a half times the prepare's length.
  constexpr int Points = 150;
  for (int point = 0; point < Points; ++point) {
    const Cipher fresh = NewCipher();
    ParentCompletion parent;
    const auto forkAt = std::chrono::steady_clock::now() + took * 3 * point / (2 * Points);
    ASSERT_EQ(sorvane_prepare_async(fresh.get(), TestTable().data(), TestTable().size(), ParentCompletion::Record,
                                    &parent),
              0);
    while (std::chrono::steady_clock::now() < forkAt) {
    }
    const std::string child = InForkedChild(
        [&] {
          if (Prepare(fresh.get(), TestTable()) != Outcome{}) return OwnNotStarted;
          const Outcome own = Encrypt(fresh.get(), childData);
          return own.code == 0 && DecodeBase64(own.text) == childExpected ? Ended : OwnWrong;
        },
        20);
    ASSERT_EQ(child, "exit 0") << "fork " << point << " of " << Points << ", " << took.count() * 3 * point / (2 * Points)
                               << " ns after the prepare began" << Legend;
    ASSERT_TRUE(parent.completions.WaitFor(1));
    ASSERT_EQ(parent.completions.Received(), std::vector{Outcome{}});
  }
}

// The pool's destructor at the child's exit refuses the parent's queued work.
TEST_F(CInterfaceFork, AChildThatDoesNoWorkCallsNoCompletionAtItsExit) {
  ForkAfterEachOfManyEncryptions([] { return Ended; });
}

// The completion's pool thread does not exist in the child.
TEST_F(CInterfaceFork, TheChildDoesNotCountACompletionRunningOnAnotherThread) {
  struct Gate {
    std::thread::id starter = std::this_thread::get_id();
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool onPool = false;
    bool open = false;
  };
  const auto waitAtGate = [](void* context, sorvane_hresult, const char*, std::size_t) {
    auto* g = static_cast<Gate*>(context);
    std::unique_lock held(g->lock);
    g->entered = true;
    g->onPool = std::this_thread::get_id() != g->starter;
    g->changed.notify_all();
    if (g->onPool) g->changed.wait(held, [g] { return g->open; });
  };
  // On one processor the work may end before the starting call assigns the
  // completion, which then runs on the starting thread: another try.
  bool onPool = false;
  std::string child = "not forked";
  for (int attempt = 0; attempt < 50 && !onPool; ++attempt) {
    Gate gate;
    ASSERT_EQ(sorvane_encrypt_async(cipher_.get(), parentData_.data(), parentData_.size(), waitAtGate, &gate), 0);
    {
      std::unique_lock held(gate.lock);
      if (gate.changed.wait_for(held, std::chrono::seconds(60), [&] { return gate.entered; }) && gate.onPool) {
        child = InForkedChild([] { return sorvane_completions_running() == 0 ? Ended : Counted; });
      }
      gate.open = true;  // opened whatever happened, so that the completion returns
      gate.changed.notify_all();
    }
    // The gate outlives the completion's call.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sorvane_completions_running() != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(sorvane_completions_running(), 0u);
    onPool = gate.onPool;
  }
  ASSERT_TRUE(onPool) << "no completion ran on a pool thread";
  EXPECT_EQ(child, "exit 0") << Legend;
}

// A child forked inside a completion that runs before the starting call
// returns counts it while it runs there, and not after.
TEST_F(CInterfaceFork, AChildForkedInsideACompletionCountsItUntilItReturns) {
  const Cipher unprepared = NewCipher();  // the operation ends at once
  struct Forking {
    pid_t parent = getpid();
    std::size_t countedInside = 0;
  } forking;
  const auto forkHere = [](void* context, sorvane_hresult, const char*, std::size_t) {
    auto* f = static_cast<Forking*>(context);
    std::fflush(nullptr);
    if (fork() == 0) {
      forkedChild = true;
      alarm(WatchdogSeconds);
    }
    f->countedInside = sorvane_completions_running();
  };
  const sorvane_hresult started = sorvane_encrypt_async(unprepared.get(), "x", 1, forkHere, &forking);
  if (getpid() != forking.parent) {
    if (forking.countedInside != 1) std::exit(Counted);
    std::exit(started == 0 && sorvane_completions_running() == 0 ? Ended : CountedAfterReturn);
  }
  ASSERT_EQ(started, 0);
  int status = 0;
  ASSERT_GT(wait(&status), 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << Legend;
  EXPECT_EQ(forking.countedInside, 1u);
}

}  // namespace
}  // namespace capi_test
