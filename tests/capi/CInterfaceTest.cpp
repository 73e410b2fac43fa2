// The C interface driven like an application, and held against the C++
// projection: the same HRESULTs and messages, nothing added.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Support.h"
#include "core/TableSignature.h"
#include "tests/support/SignedTable.h"

namespace capi_test {
namespace {

// Unsigned, as Outcome keeps its code: each signed HRESULT is cast to 32 unsigned bits before it
// is compared with one of these.
constexpr std::uint32_t NotPrepared = 0x80040201;
constexpr std::uint32_t InvalidArgument = 0x80040202;
constexpr std::uint32_t KeyLoadFailed = 0x80040203;
constexpr std::uint32_t Pointer = 0x80004003;
constexpr std::uint32_t ModuleNotFound = 0x8007007E;
constexpr std::uint32_t ProcedureNotFound = 0x8007007F;

class CInterfaceRoundTrip : public testing::TestWithParam<std::size_t> {};

// The blocking result is checked against the reference first; the completion then only has to
// equal it, in code and in text.
TEST_P(CInterfaceRoundTrip, BlockingAndCompletionGiveTheReferenceCiphertext) {
  const Cipher cipher = NewCipher();
  ASSERT_EQ(Prepare(cipher.get(), TestTable()), Outcome{});
  // The length doubles as the seed, so each parameter has its own data and a failing length can be
  // run again with the same bytes.
  const Bytes data = RandomBytes(GetParam(), static_cast<std::uint32_t>(GetParam()));
  const Outcome blocking = Encrypt(cipher.get(), data);
  ASSERT_EQ(blocking.code, 0u) << blocking;
  EXPECT_EQ(DecodeBase64(blocking.text), ReferenceCiphertext(data));
  const AsyncCall awaited = EncryptAsync(cipher.get(), data);
  EXPECT_EQ(awaited.started, 0u);
  ASSERT_TRUE(awaited.completed);
  EXPECT_EQ(*awaited.completed, blocking);
}

// 15, 16 and 17 lie just below, at and just above sixteen bytes; 70001 is more than 16 bits can
// count.
INSTANTIATE_TEST_SUITE_P(DataLengths, CInterfaceRoundTrip, testing::Values(1, 15, 16, 17, 1000, 70001));

// An empty outcome alone would not show that the table was taken, so an encryption with the same
// cipher has to match the reference as well.
TEST(CInterfacePrepare, AsynchronousPreparationDeliversAnEmptyTextAndPrepares) {
  const Cipher cipher = NewCipher();
  const AsyncCall prepared = PrepareAsync(cipher.get(), TestTable());
  EXPECT_EQ(prepared.started, 0u);
  ASSERT_TRUE(prepared.completed);
  EXPECT_EQ(*prepared.completed, Outcome{});
  const Bytes data = RandomBytes(33, 5);
  EXPECT_EQ(DecodeBase64(Encrypt(cipher.get(), data).text), ReferenceCiphertext(data));
}

// A failure an application can reach: the steps, what must come back, and
// whether the message is fixed or only begins so.
struct FailureRow {
  const char* name;
  // No value and an empty value differ: std::nullopt skips the preparation, while an empty Bytes
  // prepares with no bytes and expects the refusal.
  std::optional<Bytes> table;  // prepared first when given
  Bytes data;
  std::uint32_t code;
  std::string message;
  // When false, message is only the beginning, and the test demands that some detail follows it.
  bool exact;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in its
// reports instead of the raw bytes of the struct.
void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

Bytes TableWithBrokenSignature() {
  Bytes table = TestTable();
  const auto positions =
      sorvane::ComputeSignaturePositions(static_cast<std::uint32_t>(table.size()), sorvane::TableSignatureParameters);
  // XOR with 1 changes the byte whatever it holds: 0x10 becomes 0x11 and 0x11 becomes 0x10. The
  // position comes from the signature's own list, and the change is made to a copy, so TestTable
  // itself stays valid.
  table[positions[3]] ^= 0x01;
  return table;
}

// Accepted by its signature, refused by the cipher as too short.
Bytes ShortSignedTable() { return *sorvane::test::MakeSignedTable(sorvane::test::SignableLength(4096), 0x11); }

std::vector<FailureRow> FailureRows() {
  return {
      {"NotPrepared", std::nullopt, Bytes{1, 2, 3}, NotPrepared, "Sorvane is not prepared", true},
      {"NotPreparedComesBeforeEmptyData", std::nullopt, Bytes{}, NotPrepared, "Sorvane is not prepared", true},
      {"EmptyData", TestTable(), Bytes{}, InvalidArgument, "Invalid argument error: data is empty", true},
      {"EmptyTable", Bytes{}, Bytes{1}, InvalidArgument, "Invalid argument error: buffer is empty", true},
      {"SignatureMismatch", TableWithBrokenSignature(), Bytes{1}, KeyLoadFailed,
       "Failed to load table: NativeTableReadError: ", false},
      {"TableTooShortForTheCipher", ShortSignedTable(), Bytes{1, 2}, InvalidArgument,
       "Invalid argument error: NativeInvalidArgumentError: ", false},
  };
}

// The first failure of preparing (when a table is given) and then encrypting.
Outcome RunBlocking(const FailureRow& row) {
  // Each run makes its own cipher. An accepted table stays with a cipher, so a shared one would
  // let one row decide the result of the next.
  const Cipher cipher = NewCipher();
  if (row.table) {
    const Outcome prepared = Prepare(cipher.get(), *row.table);
    if (prepared.code != 0) return prepared;
  }
  return Encrypt(cipher.get(), row.data);
}

// Takes the same steps as RunBlocking, but the outcome comes from the completion. The code of the
// starting call is checked apart, because these failures are expected to arrive through the
// completion and not from the start.
Outcome RunAsync(const FailureRow& row) {
  const Cipher cipher = NewCipher();
  const auto outcome = [](const AsyncCall& call) {
    EXPECT_EQ(call.started, 0u) << "the starting call itself failed";
    // Without a completion this stands in for the outcome; it equals no row's code, so the
    // comparison fails instead of reading an empty optional.
    return call.completed.value_or(Outcome{0xFFFFFFFF, "no completion"});
  };
  if (row.table) {
    const Outcome prepared = outcome(PrepareAsync(cipher.get(), *row.table));
    if (prepared.code != 0) return prepared;
  }
  return outcome(EncryptAsync(cipher.get(), row.data));
}

class CInterfaceFailure : public testing::TestWithParam<FailureRow> {};

// The blocking outcome is held against the row, then the asynchronous one and the projection's
// against the blocking one. For a row that fixes only a prefix, this still compares the whole
// message across the three routes.
TEST_P(CInterfaceFailure, BothWaysReportTheComponentsCodeAndMessageAsTheProjectionDoes) {
  const FailureRow& row = GetParam();
  const Outcome blocking = RunBlocking(row);
  EXPECT_EQ(blocking.code, row.code) << blocking;
  if (row.exact) {
    EXPECT_EQ(blocking.text, row.message);
  } else {
    // rfind with a start of 0 can match at the very beginning only, so this is a prefix test: it
    // gives 0 or npos.
    EXPECT_EQ(blocking.text.rfind(row.message, 0), 0u) << blocking;
    EXPECT_GT(blocking.text.size(), row.message.size()) << "no detail after the prefix";
  }
  EXPECT_EQ(RunAsync(row), blocking);
  EXPECT_EQ(ProjectionRun(row.table, row.data), blocking);
  EXPECT_STRNE(sorvane_result_name(static_cast<sorvane_hresult>(blocking.code)), "unknown");
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, CInterfaceFailure, testing::ValuesIn(FailureRows()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CInterfaceState, ARefusedTableLeavesTheCipherUnpreparedAndTheFirstAcceptedTableStays) {
  const Cipher cipher = NewCipher();
  EXPECT_EQ(Prepare(cipher.get(), TableWithBrokenSignature()).code, KeyLoadFailed);
  EXPECT_EQ(Encrypt(cipher.get(), Bytes{1}).code, NotPrepared);
  ASSERT_EQ(Prepare(cipher.get(), TestTable()), Outcome{});
  // This table makes a fresh cipher fail in the row TableTooShortForTheCipher. Here the cipher
  // already has a table, so the call succeeds without taking the new one, which the encryption
  // below confirms.
  EXPECT_EQ(Prepare(cipher.get(), ShortSignedTable()), Outcome{});  // kept table unchanged
  const Bytes data = RandomBytes(50, 9);
  EXPECT_EQ(DecodeBase64(Encrypt(cipher.get(), data).text), ReferenceCiphertext(data));
}

// Loading: the projection's codes and the loader's own message.
Outcome Open(const char* path) {
  sorvane_component* component = nullptr;
  const sorvane_hresult code = sorvane_component_open(path, &component);
  // The message is copied at once, since the later calls on this thread replace what
  // sorvane_last_message returns.
  Outcome outcome{static_cast<std::uint32_t>(code), sorvane_last_message()};
  if (!SORVANE_FAILED(code)) {
    sorvane_cipher* cipher = nullptr;
    // A component that opens but gives no cipher must not pass for a success: the code 1 makes the
    // outcome differ from Outcome{}.
    if (SORVANE_FAILED(sorvane_cipher_create(component, &cipher))) outcome = {1, sorvane_last_message()};
    sorvane_cipher_close(cipher);
  }
  // The handle is null exactly when opening failed. Closing it below needs no test of its own,
  // because a null handle is accepted there.
  EXPECT_EQ(component == nullptr, SORVANE_FAILED(code));
  sorvane_component_close(component);
  return outcome;
}

Outcome ProjectionOpen(const char* path) {
  try {
    // Only the loading matters, so the returned library is dropped. A success gives the same empty
    // Outcome as Open does.
    ombrel::component_library::load(path);
    return {};
  } catch (const ombrel::hresult_error& e) {
    return {static_cast<std::uint32_t>(e.code()), ombrel::to_string(e.message().view())};
  }
}

TEST(CInterfaceOpen, AMissingLibraryOrEntryPointFailsAsInTheProjection) {
  const Outcome missing = Open("/nonexistent/libsorvane.so");
  EXPECT_EQ(missing.code, ModuleNotFound);
  // The wording belongs to the loader, so just the path is looked for; the next check compares the
  // full text with the projection's.
  EXPECT_NE(missing.text.find("/nonexistent/libsorvane.so"), std::string::npos) << missing;
  EXPECT_EQ(missing, ProjectionOpen("/nonexistent/libsorvane.so"));

  // A library that exists and loads but lacks the component's entry point, which tells this
  // failure from a missing file.
  const Outcome noEntry = Open(SORVANE_RUNTIME_PATH);
  EXPECT_EQ(noEntry, (Outcome{ProcedureNotFound, "missing entry point DllGetActivationFactory"}));
}

// Restores SORVANE_COMPONENT when the test ends.
class ComponentVariable : public testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, because the pointer from getenv may not survive the setenv calls in
    // the test.
    if (const char* value = std::getenv("SORVANE_COMPONENT")) saved_ = value;
  }
  void TearDown() override {
    // A variable that was not set is removed again rather than left empty. TearDown also runs
    // after a failed ASSERT, so later tests see the environment as it was.
    if (saved_) {
      setenv("SORVANE_COMPONENT", saved_->c_str(), 1);
    } else {
      unsetenv("SORVANE_COMPONENT");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(ComponentVariable, ANullPathTakesTheVariableThenTheLoadersLibrary) {
  setenv("SORVANE_COMPONENT", "/nonexistent/from-variable.so", 1);
  const Outcome fromVariable = Open(nullptr);
  EXPECT_EQ(fromVariable.code, ModuleNotFound);
  EXPECT_NE(fromVariable.text.find("/nonexistent/from-variable.so"), std::string::npos) << fromVariable;
  // ... and says how the component is found (a given path gets the loader's message alone, as above).
  for (const char* named : {"SORVANE_COMPONENT", "LD_LIBRARY_PATH"}) {
    EXPECT_NE(fromVariable.text.find(named), std::string::npos) << fromVariable;
  }
  // The variable still names the missing library here, so this can succeed only if the given path
  // is used.
  EXPECT_EQ(Open(SORVANE_LIBRARY_PATH), Outcome{}) << "a given path comes before the variable";

  // Unset or empty: libsorvane.so as the loader finds it, beside this library.
  setenv("SORVANE_COMPONENT", "", 1);
  EXPECT_EQ(Open(nullptr), Outcome{});
  unsetenv("SORVANE_COMPONENT");
  EXPECT_EQ(Open(nullptr), Outcome{});
}

TEST(CInterfaceArguments, NullPointersAreRefusedAndNoCompletionIsCalled) {
  const Cipher cipher = NewCipher();
  Completions completions;
  // Both outputs start with values that no refused call should leave behind, so the checks for
  // null and 0 below show that they were written.
  char* text = reinterpret_cast<char*>(&completions);  // must be overwritten
  std::size_t length = 7;
  const auto refused = [](sorvane_hresult code) { return static_cast<std::uint32_t>(code) == Pointer; };
  EXPECT_TRUE(refused(sorvane_component_open("x", nullptr)));
  EXPECT_TRUE(refused(sorvane_cipher_create(nullptr, nullptr)));
  // A copy of a live handle. The failing call must set it to null; the cipher object still owns
  // the handle, so nothing is lost by that.
  sorvane_cipher* made = cipher.get();
  EXPECT_TRUE(refused(sorvane_cipher_create(nullptr, &made)));
  EXPECT_EQ(made, nullptr);
  EXPECT_TRUE(refused(sorvane_prepare(nullptr, TestTable().data(), TestTable().size())));
  EXPECT_TRUE(refused(sorvane_prepare(cipher.get(), nullptr, 5)));
  EXPECT_TRUE(refused(sorvane_encrypt(cipher.get(), nullptr, 5, &text, &length)));
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(refused(sorvane_encrypt(cipher.get(), "x", 1, nullptr, nullptr)));
  EXPECT_TRUE(refused(sorvane_encrypt_async(cipher.get(), "x", 1, nullptr, nullptr)));
  EXPECT_TRUE(refused(sorvane_encrypt_async(nullptr, "x", 1, &Completions::Record, &completions)));
  EXPECT_TRUE(refused(sorvane_prepare_async(cipher.get(), nullptr, 1, &Completions::Record, &completions)));
  // This is the message of the call directly above. Another call of the interface put between the
  // two would change what is read here.
  EXPECT_EQ(std::string(sorvane_last_message()), "table is null");
  EXPECT_TRUE(completions.Received().empty());
  // A null pointer with no bytes is no bytes: the component's own answer.
  EXPECT_EQ(Prepare(cipher.get(), Bytes{}), (Outcome{InvalidArgument, "Invalid argument error: buffer is empty"}));
  sorvane_component_close(nullptr);
  sorvane_cipher_close(nullptr);
  sorvane_text_free(nullptr);
}

TEST(CInterfaceArguments, MoreBytesThanABufferHoldsAreRefusedBeforeAnyIsRead) {
  const Cipher cipher = NewCipher();
  ASSERT_EQ(Prepare(cipher.get(), TestTable()), Outcome{});
  const std::uint8_t byte = 0;
  // 4294967296, one more than a 32-bit length can hold. Cut to 32 bits it would be 0 and pass for
  // empty data, so the size has to be refused before it is narrowed.
  const std::size_t tooMany = std::size_t{UINT32_MAX} + 1;  // only `byte` exists
  char* text = nullptr;
  const sorvane_hresult code = sorvane_encrypt(cipher.get(), &byte, tooMany, &text, nullptr);
  const Outcome refused{static_cast<std::uint32_t>(code), sorvane_last_message()};
  EXPECT_EQ(code, SORVANE_E_TOO_MANY_BYTES);
  EXPECT_EQ(text, nullptr);
  // Stays empty if make_buffer does not throw, and then the comparison below fails.
  Outcome projection;
  try {
    ombrel::make_buffer(std::span<const std::uint8_t>(&byte, tooMany));
  } catch (const ombrel::hresult_error& e) {
    projection = {static_cast<std::uint32_t>(e.code()), ombrel::to_string(e.message().view())};
  }
  EXPECT_EQ(refused, projection);
  Completions completions;
  EXPECT_TRUE(SORVANE_FAILED(sorvane_encrypt_async(cipher.get(), &byte, tooMany, &Completions::Record, &completions)));
  EXPECT_TRUE(SORVANE_FAILED(sorvane_prepare(cipher.get(), &byte, tooMany)));
  EXPECT_TRUE(completions.Received().empty());
}

TEST(CInterfaceCompletion, AnOperationThatEndsAtOnceCompletesOnTheCallingThreadBeforeTheCallReturns) {
  const Cipher cipher = NewCipher();
  // Plain fields without a lock, because the completion is expected on this very thread before the
  // starting call returns; the test checks both.
  struct Seen {
    std::thread::id thread;
    std::uint32_t code = 0;
    int calls = 0;
  } seen;
  // A lambda without captures converts to the C function pointer, so its state has to travel
  // through the context argument.
  const auto record = [](void* context, sorvane_hresult result, const char*, std::size_t) {
    auto* s = static_cast<Seen*>(context);
    s->thread = std::this_thread::get_id();
    s->code = static_cast<std::uint32_t>(result);
    ++s->calls;
  };
  // The cipher was never prepared, so the operation ends at once. The start still returns 0: the
  // failure goes to the completion alone.
  EXPECT_EQ(sorvane_encrypt_async(cipher.get(), "x", 1, record, &seen), 0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.thread, std::this_thread::get_id());
  EXPECT_EQ(seen.code, NotPrepared);
  EXPECT_EQ(std::string(sorvane_last_message()), "") << "the starting call itself succeeded";
}

TEST(CInterfaceCompletion, ManyOperationsFromManyThreadsEachCompleteOnceWithTheirOwnResult) {
  const Cipher cipher = NewCipher();
  ASSERT_EQ(Prepare(cipher.get(), TestTable()), Outcome{});
  constexpr std::size_t Threads = 4;
  constexpr std::size_t PerThread = 16;
  // Sized in full before any thread starts: the addresses of the elements are handed out as
  // contexts and must not move, and each thread writes only elements of its own.
  std::vector<Completions> completions(Threads * PerThread);
  std::vector<Bytes> inputs(Threads * PerThread);
  std::vector<std::thread> callers;
  for (std::size_t t = 0; t < Threads; ++t) {
    callers.emplace_back([&, t] {
      for (std::size_t n = 0; n < PerThread; ++n) {
        const std::size_t i = t * PerThread + n;
        // Thread 2 with n = 3 has i = 35 and takes 1 + 1855 % 500 = 356 bytes. The 1 keeps every
        // input from being empty, which the component refuses, and the seed i makes a result that
        // reaches the wrong completion show.
        inputs[i] = RandomBytes(1 + (i * 53) % 500, static_cast<std::uint32_t>(i));
        EXPECT_EQ(sorvane_encrypt_async(cipher.get(), inputs[i].data(), inputs[i].size(), &Completions::Record,
                                        &completions[i]),
                  0);
      }
    });
  }
  for (auto& caller : callers) caller.join();
  for (std::size_t i = 0; i < completions.size(); ++i) {
    // Stops the test when nothing arrives, so that received[0] below is never read from an empty
    // list.
    ASSERT_TRUE(completions[i].WaitFor(1)) << i;
    const auto received = completions[i].Received();
    ASSERT_EQ(received.size(), 1u) << i;
    ASSERT_EQ(received[0].code, 0u) << received[0];
    EXPECT_EQ(DecodeBase64(received[0].text), ReferenceCiphertext(inputs[i])) << i;
  }
}

TEST(CInterfaceCompletion, OperationsUnderWayOutliveTheClosedCipherAndTheCallersBytes) {
  Cipher cipher = NewCipher();
  ASSERT_EQ(Prepare(cipher.get(), TestTable()), Outcome{});
  const Bytes data = RandomBytes(4000, 77);
  std::vector<Completions> completions(8);
  {
    Bytes scratch = data;  // copied by the starting call: overwritten right after
    for (auto& completion : completions) {
      ASSERT_EQ(sorvane_encrypt_async(cipher.get(), scratch.data(), scratch.size(), &Completions::Record, &completion), 0);
    }
    // An operation that still read the caller's bytes would encrypt zeros and miss the reference,
    // even if the freed memory stayed readable.
    std::fill(scratch.begin(), scratch.end(), std::uint8_t{0});
  }
  // Closes the cipher while operations may still be running. They have to finish without the
  // handle, as the waits below check.
  cipher.reset();
  for (auto& completion : completions) {
    ASSERT_TRUE(completion.WaitFor(1));
    EXPECT_EQ(DecodeBase64(completion.Received().at(0).text), ReferenceCiphertext(data));
  }
}

// A completion that blocks on another operation holds a pool thread while
// that operation needs one.
TEST(CInterfaceCompletion, ACompletionMayWaitForABlockingCallOfItsOwn) {
  const Cipher cipher = NewCipher();
  ASSERT_EQ(Prepare(cipher.get(), TestTable()), Outcome{});
  // Context of one operation: what its completion needs to encrypt again, and where it records the
  // second result.
  struct Chain {
    Chain(sorvane_cipher* c, Bytes d) : cipher(c), data(std::move(d)) {}
    sorvane_cipher* cipher;
    Bytes data;
    Completions inner;
  };
  // Held by pointer, because running completions keep the address of their Chain while the vector
  // grows.
  std::vector<std::unique_ptr<Chain>> chains;
  // Ignores the result it is given and makes a blocking call from inside the completion. The
  // thread is held until that inner operation has ended, which is the situation under test.
  const auto encryptAgain = [](void* context, sorvane_hresult, const char*, std::size_t) {
    auto* chain = static_cast<Chain*>(context);
    const Outcome outcome = Encrypt(chain->cipher, chain->data);
    Completions::Record(&chain->inner, static_cast<sorvane_hresult>(outcome.code), outcome.text.data(),
                        outcome.text.size());
  };
  // With eight hardware threads this starts 2 * 8 + 4 = 20 chains, more than one for each thread.
  // hardware_concurrency may return 0, and four chains are then left.
  for (std::uint32_t i = 0; i < 2 * std::thread::hardware_concurrency() + 4; ++i) {
    chains.push_back(std::make_unique<Chain>(cipher.get(), RandomBytes(64, i)));
    ASSERT_EQ(sorvane_encrypt_async(cipher.get(), "x", 1, encryptAgain, chains.back().get()), 0);
  }
  for (auto& chain : chains) {
    ASSERT_TRUE(chain->inner.WaitFor(1)) << "a waiting completion starved the pool";
    EXPECT_EQ(DecodeBase64(chain->inner.Received().at(0).text), ReferenceCiphertext(chain->data));
  }
}

// A host waits on the count until none of its threads is inside a completion:
// it must cover the whole call, on the calling thread and on pool threads.
// Completions of earlier tests in this process may still be on their way out.
bool NoCompletionRunsSoon() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (sorvane_completions_running() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Reads the count once more, so a completion that returned just as the deadline passed still
  // gives true.
  return sorvane_completions_running() == 0;
}

TEST(CInterfaceCompletionsRunning, CountsACompletionOnTheCallingThreadForExactlyItsCall) {
  const Cipher cipher = NewCipher();  // not prepared: the operation ends at once
  // The count covers the whole process: a completion left from an earlier test would make
  // seenInside 2 instead of 1.
  ASSERT_TRUE(NoCompletionRunsSoon());
  std::size_t seenInside = 0;
  const auto record = [](void* context, sorvane_hresult, const char*, std::size_t) {
    *static_cast<std::size_t*>(context) = sorvane_completions_running();
  };
  ASSERT_EQ(sorvane_encrypt_async(cipher.get(), "x", 1, record, &seenInside), 0);
  EXPECT_EQ(seenInside, 1u);
  // Read without waiting: the completion ran on this thread, so its call must no longer be counted
  // once the start has returned.
  EXPECT_EQ(sorvane_completions_running(), 0u);
}

// Each operation is started from a thread of its own: a completion runs on
// the starting thread when the work has ended before it is attached, and it
// must not hold up the thread that opens the gate.
TEST(CInterfaceCompletionsRunning, CountsCompletionsHeldOnOtherThreadsUntilTheyHaveReturned) {
  const Cipher cipher = NewCipher();
  ASSERT_EQ(Prepare(cipher.get(), TestTable()), Outcome{});
  ASSERT_TRUE(NoCompletionRunsSoon());
  constexpr std::size_t Blocked = 3;
  // The lock guards both entered and open. Completions count themselves in and wait; the test
  // opens the gate once it has taken its reading.
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    std::size_t entered = 0;
    bool open = false;
  } gate;
  const auto waitAtGate = [](void* context, sorvane_hresult, const char*, std::size_t) {
    auto* g = static_cast<Gate*>(context);
    std::unique_lock<std::mutex> held(g->lock);
    ++g->entered;
    g->changed.notify_all();
    // Waiting gives up the lock, so the other completions can enter too. The predicate lets a
    // completion that comes after the opening pass straight through.
    g->changed.wait(held, [g] { return g->open; });
  };
  const Bytes data = RandomBytes(64 * 1024, 5);  // long enough to end on the pool as a rule
  // Starts at -1, so a start that never stored its result cannot be taken for a success.
  std::vector<sorvane_hresult> started(Blocked, -1);
  std::vector<std::thread> starters;
  for (std::size_t i = 0; i < Blocked; ++i) {
    starters.emplace_back([&, i] {
      started[i] = sorvane_encrypt_async(cipher.get(), data.data(), data.size(), waitAtGate, &gate);
    });
  }
  bool allEntered = false;
  std::size_t countedInside = 0;
  {
    std::unique_lock<std::mutex> held(gate.lock);
    allEntered = gate.changed.wait_for(held, std::chrono::seconds(30), [&] { return gate.entered == Blocked; });
    // Read while the lock is held and the gate is shut: no completion that has entered can leave,
    // so the count must be exactly 3 if all have entered.
    countedInside = sorvane_completions_running();
    gate.open = true;  // opened whatever happened, so that every completion returns
    gate.changed.notify_all();
  }
  // Joined before the ASSERT below, since leaving the test with threads still joinable would end
  // the process through std::terminate.
  for (auto& starter : starters) starter.join();
  EXPECT_EQ(started, std::vector<sorvane_hresult>(Blocked, 0));
  ASSERT_TRUE(allEntered);
  EXPECT_EQ(countedInside, Blocked) << "completions inside their call";
  // Waits, because a completion on another thread needs a moment to return after the gate opens. A
  // true answer also means that none of them still uses gate when it goes out of scope.
  EXPECT_TRUE(NoCompletionRunsSoon()) << "returned completions still counted";
}

TEST(CInterfaceMessages, EachThreadKeepsTheMessageOfItsOwnLastCall) {
  const Cipher unprepared = NewCipher();
  EXPECT_EQ(Encrypt(unprepared.get(), Bytes{1}).code, NotPrepared);
  std::thread other([] {
    const Cipher cipher = NewCipher();
    EXPECT_EQ(Prepare(cipher.get(), TestTable()), Outcome{});
    EXPECT_EQ(std::string(sorvane_last_message()), "");
  });
  // The other thread's successful calls are over before the message is read here, so a message
  // shared between threads would be empty by now.
  other.join();
  EXPECT_EQ(std::string(sorvane_last_message()), "Sorvane is not prepared");
  const Cipher prepared = NewCipher();
  EXPECT_EQ(Prepare(prepared.get(), TestTable()), Outcome{});
  // A success on this same thread clears the message that the earlier failure left.
  EXPECT_EQ(std::string(sorvane_last_message()), "");
}

}  // namespace
}  // namespace capi_test
