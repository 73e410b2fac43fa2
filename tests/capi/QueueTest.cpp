// Outcomes into a queue: each operation's outcome comes exactly once, with its
// token, as its completion function would have had it; the descriptor is
// readable exactly while an outcome waits, and no wake-up is lost with many
// threads adding at once or with a consumer that waits briefly; texts come
// whole in the room the queue reuses; a queue outlives its closing until its
// operations have ended; and after fork() the child's queue neither holds
// the parent's outcomes nor takes the parent's wake-ups.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Support.h"
#include "tests/support/Mappings.h"

namespace capi_test {
namespace {

struct QueueCloser {
  void operator()(sorvane_queue* queue) const noexcept { sorvane_queue_close(queue); }
};
using Queue = std::unique_ptr<sorvane_queue, QueueCloser>;

Queue NewQueue() {
  sorvane_queue* queue = nullptr;
  if (SORVANE_FAILED(sorvane_queue_create(&queue))) std::abort();
  return Queue(queue);
}

bool Readable(const sorvane_queue* queue, int milliseconds) {
  pollfd watched{sorvane_queue_descriptor(queue), POLLIN, 0};
  return poll(&watched, 1, milliseconds) == 1 && (watched.revents & POLLIN) != 0;
}

// Takes outcomes as an event loop does, waking on the descriptor, until
// `count` have come or none comes for 20 s (a lost wake-up).
std::map<std::uint64_t, std::vector<Outcome>> Take(sorvane_queue* queue, std::size_t count) {
  std::map<std::uint64_t, std::vector<Outcome>> taken;
  std::size_t seen = 0;
  while (seen < count && Readable(queue, 20000)) {
    sorvane_outcome outcome{};
    while (sorvane_queue_peek(queue, &outcome)) {
      taken[outcome.token].push_back({static_cast<std::uint32_t>(outcome.result), std::string(outcome.text, outcome.length)});
      sorvane_queue_pop(queue);
      ++seen;
    }
  }
  return taken;
}

TEST(CInterfaceQueue, EachOutcomeComesOnceWithItsTokenAndTheDescriptorIsReadableOnlyWhileOneWaits) {
  const Cipher prepared = NewCipher();
  const Cipher unprepared = NewCipher();
  const Queue queue = NewQueue();
  ASSERT_GE(sorvane_queue_descriptor(queue.get()), 0);
  EXPECT_FALSE(Readable(queue.get(), 0));

  std::map<std::uint64_t, Outcome> expected;
  ASSERT_EQ(sorvane_prepare_queued(prepared.get(), TestTable().data(), TestTable().size(), queue.get(), 1), 0);
  expected[1] = Outcome{};
  ASSERT_TRUE(Readable(queue.get(), 20000));
  sorvane_outcome outcome{};
  ASSERT_TRUE(sorvane_queue_peek(queue.get(), &outcome));
  EXPECT_EQ(outcome.token, 1u);
  sorvane_queue_pop(queue.get());
  EXPECT_FALSE(sorvane_queue_peek(queue.get(), &outcome));
  EXPECT_FALSE(Readable(queue.get(), 0)) << "readable with no outcome waiting";

  std::vector<Bytes> inputs;
  for (std::uint64_t token = 2; token < 40; ++token) {
    inputs.push_back(RandomBytes(token * 997 % 5000 + 1, static_cast<std::uint32_t>(token)));
    ASSERT_EQ(sorvane_encrypt_queued(prepared.get(), inputs.back().data(), inputs.back().size(), queue.get(), token), 0);
    expected[token] = Encrypt(prepared.get(), inputs.back());
  }
  ASSERT_EQ(sorvane_encrypt_queued(unprepared.get(), "x", 1, queue.get(), 40), 0);  // ends at once
  expected[40] = Encrypt(unprepared.get(), Bytes{'x'});
  ASSERT_EQ(sorvane_encrypt_queued(prepared.get(), "", 0, queue.get(), 41), 0);
  expected[41] = Encrypt(prepared.get(), Bytes{});
  EXPECT_EQ(expected[40].code, 0x80040201u);
  EXPECT_EQ(expected[41].code, 0x80040202u);

  const auto taken = Take(queue.get(), expected.size() - 1);
  expected.erase(1);
  ASSERT_EQ(taken.size(), expected.size());
  for (const auto& [token, outcomes] : taken) {
    ASSERT_EQ(outcomes.size(), 1u) << "token " << token;
    EXPECT_EQ(outcomes[0], expected.at(token)) << "token " << token;
  }
  EXPECT_FALSE(Readable(queue.get(), 0));
}

TEST(CInterfaceQueue, TheOldestOutcomeStaysUntilItIsPoppedAndKeepsTheDescriptorReadable) {
  const Cipher unprepared = NewCipher();
  const Queue queue = NewQueue();
  for (std::uint64_t token = 1; token <= 2; ++token) {
    ASSERT_EQ(sorvane_encrypt_queued(unprepared.get(), "x", 1, queue.get(), token), 0);
  }
  ASSERT_TRUE(Readable(queue.get(), 20000));
  sorvane_outcome first{}, again{};
  ASSERT_TRUE(sorvane_queue_peek(queue.get(), &first));
  ASSERT_TRUE(sorvane_queue_peek(queue.get(), &again));
  EXPECT_EQ(first.token, 1u);
  EXPECT_EQ(again.token, 1u);
  EXPECT_EQ(std::string(again.text, again.length), "Sorvane is not prepared");
  EXPECT_TRUE(Readable(queue.get(), 0)) << "an interrupted consumer would never be woken for it";
  sorvane_queue_pop(queue.get());
  ASSERT_TRUE(sorvane_queue_peek(queue.get(), &again));
  EXPECT_EQ(again.token, 2u);
  EXPECT_TRUE(Readable(queue.get(), 0));
  sorvane_queue_pop(queue.get());
  EXPECT_FALSE(sorvane_queue_peek(queue.get(), &again));
  EXPECT_FALSE(Readable(queue.get(), 0));
}

// Eight threads add at once while the consumer takes: a lost outcome, a
// doubled one or a lost wake-up shows.
TEST(CInterfaceQueue, OutcomesOfManyThreadsAtOnceAllComeOnce) {
  const Cipher prepared = NewCipher();
  ASSERT_EQ(Prepare(prepared.get(), TestTable()), Outcome{});
  const Queue queue = NewQueue();
  const Bytes data = RandomBytes(64, 3);
  const Outcome expected = Encrypt(prepared.get(), data);
  constexpr std::uint64_t Threads = 8, Each = 200;
  std::vector<std::thread> starters;
  for (std::uint64_t t = 0; t < Threads; ++t) {
    starters.emplace_back([&, t] {
      for (std::uint64_t i = 0; i < Each; ++i) {
        if (sorvane_encrypt_queued(prepared.get(), data.data(), data.size(), queue.get(), t * Each + i) != 0) std::abort();
      }
    });
  }
  const auto taken = Take(queue.get(), Threads * Each);
  for (std::thread& starter : starters) starter.join();
  ASSERT_EQ(taken.size(), Threads * Each);
  for (const auto& [token, outcomes] : taken) {
    ASSERT_EQ(outcomes, std::vector{expected}) << "token " << token;
  }
}

TEST(CInterfaceQueue, AClosedQueueLivesUntilItsOperationsHaveEnded) {
  const Cipher prepared = NewCipher();
  ASSERT_EQ(Prepare(prepared.get(), TestTable()), Outcome{});
  const Bytes data = RandomBytes(std::size_t{4} << 20, 4);
  {
    const Queue queue = NewQueue();
    for (std::uint64_t token = 0; token < 4; ++token) {
      ASSERT_EQ(sorvane_encrypt_queued(prepared.get(), data.data(), data.size(), queue.get(), token), 0);
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && sorvane_completions_running() == 0) {
  }
  while (std::chrono::steady_clock::now() < deadline && sorvane_completions_running() != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(sorvane_completions_running(), 0u);
  EXPECT_EQ(Encrypt(prepared.get(), Bytes{1, 2, 3}).code, 0u);
}

// A consumer that waits briefly after each start: when the wait says an
// outcome waits, peek gives it at once and the descriptor is readable for
// it; when not, the descriptor wakes the consumer for it as before.
TEST(CInterfaceQueue, ABriefWaitEndsWithTheOutcomeOrLeavesItToTheDescriptor) {
  const Cipher prepared = NewCipher();
  ASSERT_EQ(Prepare(prepared.get(), TestTable()), Outcome{});
  const Cipher unprepared = NewCipher();
  const Queue queue = NewQueue();
  EXPECT_EQ(sorvane_queue_wait_briefly(nullptr), 0);
  EXPECT_EQ(sorvane_queue_wait_briefly(queue.get()), 0) << "nothing was started";
  const Bytes data = RandomBytes(16, 5);
  const Outcome expected = Encrypt(prepared.get(), data);
  for (std::uint64_t token = 1; token <= 300; ++token) {
    sorvane_cipher* cipher = token % 3 == 0 ? unprepared.get() : prepared.get();  // one in three ends at once
    ASSERT_EQ(sorvane_encrypt_queued(cipher, data.data(), data.size(), queue.get(), token), 0);
    const bool came = sorvane_queue_wait_briefly(queue.get()) == 1;
    sorvane_outcome outcome{};
    if (came) {
      ASSERT_TRUE(sorvane_queue_peek(queue.get(), &outcome)) << "token " << token;
      EXPECT_TRUE(Readable(queue.get(), 20000)) << "an interrupted consumer would never be woken for it";
    } else {
      ASSERT_TRUE(Readable(queue.get(), 20000)) << "token " << token;
      ASSERT_TRUE(sorvane_queue_peek(queue.get(), &outcome)) << "token " << token;
    }
    EXPECT_EQ(outcome.token, token);
    const Outcome taken{static_cast<std::uint32_t>(outcome.result), std::string(outcome.text, outcome.length)};
    EXPECT_EQ(taken, token % 3 == 0 ? Encrypt(unprepared.get(), data) : expected) << "token " << token;
    sorvane_queue_pop(queue.get());
    EXPECT_FALSE(sorvane_queue_peek(queue.get(), &outcome));
  }
  EXPECT_FALSE(Readable(queue.get(), 0));
}

// A queue gives the room of an outcome it has taken to the next one: texts
// of every size, failures' messages among them, come whole and exactly as
// long as they are, one after another and several at once.
TEST(CInterfaceQueue, TextsOfEverySizeInTurnComeWhole) {
  const Cipher prepared = NewCipher();
  ASSERT_EQ(Prepare(prepared.get(), TestTable()), Outcome{});
  const Cipher unprepared = NewCipher();
  const Queue queue = NewQueue();
  struct Call {
    sorvane_cipher* cipher;
    Bytes data;
  };
  std::vector<Call> calls;
  std::uint32_t seed = 10;
  for (const std::size_t size : {std::size_t{1} << 20, std::size_t{16}, std::size_t{0}, std::size_t{5} << 20,
                                 std::size_t{3}, std::size_t{100000}, std::size_t{1}}) {
    calls.push_back({prepared.get(), RandomBytes(size, ++seed)});
    calls.push_back({unprepared.get(), RandomBytes(size + 1, ++seed)});
  }
  std::vector<Outcome> expected;
  for (const Call& call : calls) expected.push_back(Encrypt(call.cipher, call.data));
  for (std::size_t k = 0; k < calls.size(); ++k) {
    ASSERT_EQ(sorvane_encrypt_queued(calls[k].cipher, calls[k].data.data(), calls[k].data.size(), queue.get(), k), 0);
    const auto taken = Take(queue.get(), 1);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken.begin()->second, std::vector{expected[k]}) << "call " << k;
  }
  for (std::size_t k = 0; k < calls.size(); ++k) {
    ASSERT_EQ(sorvane_encrypt_queued(calls[k].cipher, calls[k].data.data(), calls[k].data.size(), queue.get(), k), 0);
  }
  const auto taken = Take(queue.get(), calls.size());
  ASSERT_EQ(taken.size(), calls.size());
  for (const auto& [token, outcomes] : taken) EXPECT_EQ(outcomes, std::vector{expected.at(token)}) << "call " << token;
}

// More bytes than a buffer holds are refused with the blocking call's code
// and message, before any room is made for their text (5.7 GB, here beyond
// the address space left), and nothing comes.
TEST(CInterfaceQueue, MoreBytesThanABufferHoldsAreRefusedAsByTheBlockingCall) {
  const Cipher prepared = NewCipher();
  ASSERT_EQ(Prepare(prepared.get(), TestTable()), Outcome{});
  const Queue queue = NewQueue();
  const std::uint8_t byte = 0;
  const std::size_t tooMany = std::size_t{UINT32_MAX} + 1;  // only `byte` exists
  char* text = nullptr;
  const sorvane_hresult blocking = sorvane_encrypt(prepared.get(), &byte, tooMany, &text, nullptr);
  const std::string message = sorvane_last_message();
  EXPECT_EQ(blocking, SORVANE_E_TOO_MANY_BYTES);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
  const rlimit tight{std::min(static_cast<rlim_t>(sorvane::test::MappedBytes()) + (rlim_t{1} << 30), limit.rlim_max), limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  const sorvane_hresult queued = sorvane_encrypt_queued(prepared.get(), &byte, tooMany, queue.get(), 1);
  setrlimit(RLIMIT_AS, &limit);
  EXPECT_EQ(queued, blocking);
  EXPECT_EQ(sorvane_last_message(), message);
  sorvane_outcome outcome{};
  EXPECT_FALSE(sorvane_queue_peek(queue.get(), &outcome));
  EXPECT_FALSE(Readable(queue.get(), 0));
}

TEST(CInterfaceQueue, StartingRefusesNullsInTheOrderOfTheCompletionForms) {
  const Cipher cipher = NewCipher();
  const Queue queue = NewQueue();
  struct Row {
    sorvane_cipher* cipher;
    sorvane_queue* queue;
    const void* data;
    const char* message;
  };
  for (const Row& row : {Row{nullptr, nullptr, nullptr, "cipher is null"}, Row{cipher.get(), nullptr, nullptr, "queue is null"},
                         Row{cipher.get(), queue.get(), nullptr, ""}}) {
    const bool dataNull = row.message[0] == 0;
    for (const bool encrypt : {false, true}) {
      const sorvane_hresult code = encrypt ? sorvane_encrypt_queued(row.cipher, row.data, 1, row.queue, 0)
                                           : sorvane_prepare_queued(row.cipher, row.data, 1, row.queue, 0);
      EXPECT_EQ(static_cast<std::uint32_t>(code), 0x80004003u);
      EXPECT_STREQ(sorvane_last_message(), dataNull ? (encrypt ? "data is null" : "table is null") : row.message);
    }
  }
  sorvane_queue* none = nullptr;
  EXPECT_EQ(static_cast<std::uint32_t>(sorvane_queue_create(nullptr)), 0x80004003u);
  EXPECT_STREQ(sorvane_last_message(), "queue is null");
  EXPECT_EQ(sorvane_queue_descriptor(none), -1);
  sorvane_outcome outcome{};
  EXPECT_EQ(sorvane_queue_peek(none, &outcome), 0);
  sorvane_queue_pop(none);
  sorvane_queue_close(none);
}

// The parent's outcome waits, untaken, when the child is forked: the child
// finds none of it, and what it reads and waits for on the queue (its own
// operation included) leaves the parent's wake-up to the parent.
TEST(CInterfaceQueue, AForkedChildNeitherSeesTheParentsOutcomesNorTakesItsWakeUps) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not support threads started after a fork";
#elif defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator may stay locked in a child by a thread that the fork did not copy";
#endif
  const Cipher unprepared = NewCipher();
  const Queue queue = NewQueue();
  ASSERT_EQ(sorvane_encrypt_queued(unprepared.get(), "x", 1, queue.get(), 1), 0);
  ASSERT_TRUE(Readable(queue.get(), 20000));
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    alarm(60);
    sorvane_outcome outcome{};
    if (Readable(queue.get(), 0) || sorvane_queue_peek(queue.get(), &outcome)) _exit(1);
    if (sorvane_encrypt_queued(unprepared.get(), "y", 1, queue.get(), 2) != 0) _exit(2);
    if (!Readable(queue.get(), 20000) || !sorvane_queue_peek(queue.get(), &outcome) || outcome.token != 2) _exit(3);
    sorvane_queue_pop(queue.get());
    if (sorvane_queue_peek(queue.get(), &outcome) || Readable(queue.get(), 0)) _exit(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status << " (exit 1: the parent's outcome was in the child, 2/3/4: its own went wrong)";
  EXPECT_TRUE(Readable(queue.get(), 0)) << "the child took the parent's wake-up";
  sorvane_outcome outcome{};
  ASSERT_TRUE(sorvane_queue_peek(queue.get(), &outcome));
  EXPECT_EQ(outcome.token, 1u);
}

}  // namespace
}  // namespace capi_test
