// A soak of the component through its ABI: many threads create cipher
// objects, prepare, encrypt, cancel, close and release in random order, while
// others activate class instances, ask for factories and ask whether the
// library may unload. Completion handlers check each result against the
// reference LEA-128-CTR and often drop the last references to the operation
// and the cipher object themselves. Bounded in count and time. At the end
// every handler has run exactly once, nothing failed, and the library's
// count of live objects is back to zero (and, under AddressSanitizer,
// LeakSanitizer finds nothing left).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ombrel/Buffers.h"
#include "ombrel/ComponentLibrary.h"
#include "ombrel/abi/Ombrel.h"
#include "ombrel/runtime/HResultError.h"
#include "ombrel/runtime/Implements.h"
#include "tablegen/ReferenceLea.h"
#include "tablegen/TableMaker.h"

namespace {

using ombrel::com_ptr;
using ombrel::hresult;
using Bytes = sorvane::ByteVector;
using namespace std::chrono_literals;

// At most 8 * 400 = 3200 actions in all; a worker stops earlier when its time is up.
constexpr int Workers = 8;
constexpr int ActionsPerWorker = 400;
constexpr auto TimeBound = 4s;  // per worker; under the sanitizers fewer actions fit
// The code an encryption may end with when its cipher object had no finished preparation.
constexpr hresult NotPrepared = ombrel::make_hresult(0x80040201);

// Loaded at the first call and shared by all threads; initialization of a local static is
// thread-safe.
const ombrel::component_library& Library() {
  static const ombrel::component_library library = ombrel::component_library::load(SORVANE_LIBRARY_PATH);
  return library;
}

// Key and counter stay beside the table made from them, so that a handler can compute the expected
// ciphertext itself.
struct KeyedTable {
  sorvane::tablegen::Key key;
  sorvane::tablegen::Block counter;
  Bytes table;
};

// Takes 0 or 1. Read as big-endian numbers, the first counter ends in ff ff f0, so 16 steps carry
// into the byte 12 before it, and the second is 6 steps below wrapping to zero. The longest data,
// 700 bytes, spans 44 blocks of 16 bytes and so goes past both points.
const KeyedTable& Tables(int which) {
  static const KeyedTable tables[2] = {
      [] {
        KeyedTable made{{0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef},
                        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xff, 0xff, 0xf0}, {}};
        sorvane::tablegen::TableOptions options;
        options.seed = 21;
        made.table = sorvane::tablegen::MakeTable(made.key, made.counter, options);
        return made;
      }(),
      [] {
        KeyedTable made{{0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07, 0x18, 0x29, 0x3a, 0x4b, 0x5c, 0x6d, 0x7e, 0x8f, 0x90},
                        {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfa},
                        {}};
        sorvane::tablegen::TableOptions options;
        options.seed = 22;
        made.table = sorvane::tablegen::MakeTable(made.key, made.counter, options);
        return made;
      }()};
  return tables[which];
}

// The same length and seed give the same bytes.
Bytes Data(std::size_t length, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data(length);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
  return data;
}

// Collects 6 bits per character and emits a byte once 8 are there. For "TWE=": T and W give 12
// bits, of which the top 8 are 77 and 4 remain; E makes 10, giving 97 and leaving 2 padding bits,
// which are dropped at '='. Older bits shifted out of the top of the word were already emitted.
Bytes DecodeBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    bits = bits << 6 | static_cast<std::uint32_t>(alphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return bytes;
}

// What went wrong anywhere, kept for the end of the test.
class Failures {
 public:
  // Called from workers and handlers at once, hence the lock. The first 20 messages are kept but
  // each failure is counted, so a flood of them stays readable and the count stays exact.
  void Add(const std::string& what) {
    std::lock_guard guard(lock_);
    if (list_.size() < 20) list_.push_back(what);
    ++count_;
  }
  int Count() {
    std::lock_guard guard(lock_);
    return count_;
  }
  std::string Text() {
    std::lock_guard guard(lock_);
    std::string text;
    for (const auto& line : list_) text += line + "\n";
    return text;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> list_;
  int count_ = 0;
};

Failures failures;
// Handlers assigned but not yet finished. A worker raises it before assigning, and the handler
// lowers it as its last step.
std::atomic<int> pendingHandlers{0};
// Counts the comparisons made, whether they matched or not.
std::atomic<int> checkedCiphertexts{0};
std::atomic<int> preparations{0};

// A cipher object prepared with one table only, so its results are known.
struct Cipher {
  // Copies of a Cipher refer to the same object, so it lives until the last copy in a worker's
  // list or in a handler is gone.
  com_ptr<Ombrel::abi::ISorvane> object;
  int table = 0;
  // Shared by all copies, so that a handler setting it in its own copy is seen by the worker that
  // still lists the cipher. It goes from false to true and is not reset.
  std::shared_ptr<std::atomic<bool>> prepared = std::make_shared<std::atomic<bool>>(false);
};

// Checks the outcome of a preparation; holds the cipher object until then.
class PrepareHandler final
    : public ombrel::implements<PrepareHandler, ombrel::IAsyncOperationCompletedHandler<bool>> {
 public:
  PrepareHandler(Cipher cipher, bool cancelled) : cipher_(std::move(cipher)), cancelled_(cancelled) {}
  // May run on a thread other than the worker's. Success is accepted even after a cancel request,
  // because the preparation may have finished first; a canceled end is accepted only if a cancel
  // was requested.
  hresult Invoke(ombrel::IAsyncOperation<bool>* operation, ombrel::AsyncStatus status) noexcept override {
    bool result = false;
    const hresult code = operation->GetResults(&result);
    if (status == ombrel::AsyncStatus::Completed && code == ombrel::hr::ok && result) {
      // From here on, an encryption started after reading this flag as true has no excuse for
      // ending with NotPrepared.
      cipher_.prepared->store(true);
      ++preparations;
    } else if (!(cancelled_ && status == ombrel::AsyncStatus::Canceled && code == ombrel::hr::canceled)) {
      failures.Add("PrepareAsync ended with status " + std::to_string(static_cast<int>(status)) + ", code " +
                   std::to_string(code));
    }
    if (++calls_ != 1) failures.Add("a preparation's handler was called twice");
    cipher_ = Cipher{};  // often the last reference to the cipher object
    // Comes after the cipher is released, so that a count of zero means no handler still holds
    // one.
    pendingHandlers.fetch_sub(1);
    return ombrel::hr::ok;
  }

 private:
  Cipher cipher_;
  bool cancelled_;
  std::atomic<int> calls_{0};
};

// Checks an encryption against the reference; may hold the last references.
class EncryptHandler final
    : public ombrel::implements<EncryptHandler, ombrel::IAsyncOperationCompletedHandler<ombrel::HSTRING>> {
 public:
  EncryptHandler(Cipher cipher, Bytes data, bool mayBeUnprepared, bool cancelled)
      : cipher_(std::move(cipher)), data_(std::move(data)), mayBeUnprepared_(mayBeUnprepared), cancelled_(cancelled) {}
  // Judges by the code of GetResults; the status serves only for the message. A result that is
  // there must be right, even if a cancel was requested or the cipher looked unprepared. Otherwise
  // the code must be one that the two flags allow.
  hresult Invoke(ombrel::IAsyncOperation<ombrel::HSTRING>* operation, ombrel::AsyncStatus status) noexcept override {
    ombrel::hstring text;
    const hresult code = operation->GetResults(text.put());
    if (code == ombrel::hr::ok) {
      // Reads the table's index from the cipher, so this has to happen before the cipher is
      // cleared below.
      const KeyedTable& table = Tables(cipher_.table);
      if (DecodeBase64(ombrel::to_string(text.view())) !=
          sorvane::tablegen::ReferenceCtrEncrypt(table.key, table.counter, data_)) {
        failures.Add("EncryptAsync gave a wrong ciphertext");
      }
      ++checkedCiphertexts;
    } else if (!(mayBeUnprepared_ && code == NotPrepared) && !(cancelled_ && code == ombrel::hr::canceled)) {
      failures.Add("EncryptAsync ended with status " + std::to_string(static_cast<int>(status)) + ", code " +
                   std::to_string(code));
    }
    if (++calls_ != 1) failures.Add("an encryption's handler was called twice");
    cipher_ = Cipher{};
    pendingHandlers.fetch_sub(1);
    return ombrel::hr::ok;
  }

 private:
  Cipher cipher_;
  Bytes data_;
  // True if the preparation had not been seen to succeed when the encryption was started; it may
  // still have succeeded in between.
  bool mayBeUnprepared_;
  bool cancelled_;
  std::atomic<int> calls_{0};
};

// One thread's random sequence of actions. The generator and the list of ciphers belong to that
// thread and need no lock; what it shares with handlers goes through the prepared flags and the
// counters above.
class Worker {
 public:
  explicit Worker(std::uint32_t seed) : random_(seed) {}

  void Run() {
    const auto deadline = std::chrono::steady_clock::now() + TimeBound;
    const ombrel::hstring name(Ombrel::abi::Sorvane::class_name);
    for (int i = 0; i < ActionsPerWorker && std::chrono::steady_clock::now() < deadline; ++i) {
      // Out of ten picks, two create, two prepare, three encrypt, and one each drops, activates
      // and asks about unloading. Preparing, encrypting and dropping do nothing while the list is
      // empty.
      switch (Pick(10)) {
        case 0: case 1: NewCipher(); break;
        case 2: case 3: Prepare(); break;
        case 4: case 5: case 6: Encrypt(); break;
        case 7: Drop(); break;
        case 8: Activate(name); break;
        default: Library().can_unload_now(); break;
      }
    }
    // Operations may still be running here; their handlers keep their own copies of the ciphers.
    ciphers_.clear();
  }

 private:
  // Returns 0 to n - 1. n must not be 0, as n - 1 would wrap around, so callers check for an empty
  // list first.
  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  // Gives up the worker's own reference, possibly while operations on the same object are still
  // running.
  void Drop() {
    if (!ciphers_.empty()) ciphers_.erase(ciphers_.begin() + static_cast<std::ptrdiff_t>(Pick(ciphers_.size())));
  }

  // Goes the way of a client: class name to activation factory, then the statics interface to
  // create the object. The table is chosen here once and stays with the cipher, which keeps the
  // expected ciphertext known.
  void NewCipher() {
    com_ptr<ombrel::IActivationFactory> factory;
    const ombrel::hstring name(Ombrel::abi::Sorvane::class_name);
    if (Library().get_activation_factory_entry()(name.get(), factory.put()) != ombrel::hr::ok) {
      return failures.Add("no factory");
    }
    Cipher cipher;
    cipher.table = static_cast<int>(Pick(2));
    if (factory.as<Ombrel::abi::ISorvaneStatics>()->Create(cipher.object.put()) != ombrel::hr::ok) {
      return failures.Add("Create failed");
    }
    ciphers_.push_back(std::move(cipher));
  }

  void Prepare() {
    if (ciphers_.empty()) return;
    const std::size_t at = Pick(ciphers_.size());
    // The copy keeps the object alive for this call, and the index stays valid for the erase at
    // the end because the list is not changed in between.
    Cipher cipher = ciphers_[at];
    const bool cancel = Pick(4) == 0;
    const bool dropAfter = Pick(3) == 0;  // the handler then holds the last reference
    com_ptr<ombrel::IAsyncOperation<bool>> operation;
    const auto buffer = ombrel::make_buffer(Tables(cipher.table).table);
    if (cipher.object->PrepareAsync(buffer.get(), operation.put()) != ombrel::hr::ok) {
      return failures.Add("PrepareAsync refused to start");
    }
    // Cancelling before the handler is assigned means the operation may already have ended by
    // then; the handler must be called all the same.
    if (cancel) operation.as<ombrel::IAsyncInfo>()->Cancel();
    // Counted before the assignment, because the handler may run before put_Completed returns and
    // would otherwise take the count below zero. A refused handler leaves the count raised, so the
    // final check fails too.
    pendingHandlers.fetch_add(1);
    if (operation->put_Completed(ombrel::make_self<PrepareHandler>(cipher, cancel).get()) != ombrel::hr::ok) {
      failures.Add("the first handler was refused");
    }
    if (dropAfter) ciphers_.erase(ciphers_.begin() + static_cast<std::ptrdiff_t>(at));
  }

  void Encrypt() {
    if (ciphers_.empty()) return;
    const std::size_t at = Pick(ciphers_.size());
    Cipher cipher = ciphers_[at];
    // Must be read before the encryption starts. Read afterwards, the flag could have been set in
    // the meantime, and a legitimate NotPrepared would be reported as a failure.
    const bool mayBeUnprepared = !cipher.prepared->load();
    const bool cancel = Pick(5) == 0;
    const bool waitHere = Pick(3) == 0;
    // Lengths run from 1 to 700, so they include partial last blocks; empty data does not occur.
    Bytes data = Data(1 + Pick(700), static_cast<std::uint32_t>(random_()));
    com_ptr<ombrel::IAsyncOperation<ombrel::HSTRING>> operation;
    // The temporary buffer's reference ends with this statement, although the encryption may still
    // be running.
    if (cipher.object->EncryptAsync(ombrel::make_buffer(data).get(), operation.put()) != ombrel::hr::ok) {
      return failures.Add("EncryptAsync refused to start");
    }
    const auto info = operation.as<ombrel::IAsyncInfo>();
    if (cancel) info->Cancel();
    pendingHandlers.fetch_add(1);
    // The plaintext moves into the handler, which needs it for the reference; it is not used here
    // after that.
    const auto handler = ombrel::make_self<EncryptHandler>(cipher, std::move(data), mayBeUnprepared, cancel);
    if (operation->put_Completed(handler.get()) != ombrel::hr::ok) failures.Add("the first handler was refused");
    // An operation takes one handler in its life, so this must be refused even if the first one
    // has already run.
    if (operation->put_Completed(handler.get()) != ombrel::hr::illegal_delegate_assignment) {
      failures.Add("a second handler was accepted");
    }
    // About one in three encryptions is polled to its end and closed here; the others are left to
    // their handlers while the worker goes on.
    if (waitHere) {
      ombrel::AsyncStatus status = ombrel::AsyncStatus::Started;
      while (info->get_Status(&status) == ombrel::hr::ok && status == ombrel::AsyncStatus::Started) {
        std::this_thread::sleep_for(100us);
      }
      // Closing ends the operation's life as far as the caller is concerned;
      // a cancelled one refuses it until its work has ended.
      const hresult closed = info->Close();
      if (closed != ombrel::hr::ok && !(cancel && closed == ombrel::hr::illegal_state_change)) {
        failures.Add("Close of an ended operation failed");
      }
    }
  }

  // Covers the other way into the library, default activation; the instance and the factory are
  // released on return.
  void Activate(const ombrel::hstring& name) {
    com_ptr<ombrel::IActivationFactory> factory;
    if (Library().get_activation_factory_entry()(name.get(), factory.put()) != ombrel::hr::ok) {
      return failures.Add("no factory");
    }
    com_ptr<ombrel::IInspectable> instance;
    if (factory->ActivateInstance(instance.put()) != ombrel::hr::ok || !instance) failures.Add("no class instance");
  }

  std::mt19937 random_;
  std::vector<Cipher> ciphers_;
};

TEST(Soak, ManyThreadsInRandomOrderLeaveNothingBehind) {
  Tables(0);
  Tables(1);  // made before the clock starts
  std::vector<std::thread> threads;
  for (int t = 0; t < Workers; ++t) {
    // A fixed seed for each thread repeats its choices from run to run in the same build, though
    // not how the threads interleave or how far each gets in its time.
    threads.emplace_back([t] { Worker(static_cast<std::uint32_t>(1000 + t)).Run(); });
  }
  // After the joins no new handler can be assigned, so the pending count can only fall.
  for (auto& thread : threads) thread.join();

  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Both conditions are needed: a handler lowers the count while the component may still hold the
  // operation that called it. The deadline turns a lost handler or a leaked object into failed
  // checks instead of a hang.
  while ((pendingHandlers.load() != 0 || !Library().can_unload_now()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(pendingHandlers.load(), 0) << "handlers never called";
  EXPECT_TRUE(Library().can_unload_now()) << "objects of the component still alive";
  EXPECT_EQ(failures.Count(), 0) << failures.Text();
  std::cout << "[   soak   ] " << preparations.load() << " preparations and " << checkedCiphertexts.load()
            << " ciphertexts checked\n";
  // Without this, a run in which each encryption was cancelled or found its cipher unprepared
  // would pass without comparing a single ciphertext.
  EXPECT_GT(checkedCiphertexts.load(), 0);
}

}  // namespace
