// The component driven through its ABI, as an application would, by a byte
// string that picks the operations: make and release cipher objects, prepare
// them with good, short, refused, empty, missing or unmeasurable tables,
// encrypt, cancel, close, assign handlers, get results early or late, release
// operations, activate the class instance, ask for factories by name,
// DllCanUnloadNow.
//
// A model of every object says what each operation may end with; every
// result is checked against the reference LEA-128-CTR or the expected HRESULT
// and message. Where threads leave the order open (a cancelled operation
// whose work may still be running), the model accepts each possible outcome.
// After each input everything is released and the library must become
// unloadable: nothing of the component's may be left alive.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/TableSignature.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTables.h"
#include "ombrel/Buffers.h"
#include "ombrel/ComponentLibrary.h"
#include "ombrel/abi/Ombrel.h"
#include "ombrel/runtime/HResultError.h"
#include "ombrel/runtime/Implements.h"
#include "tablegen/ReferenceLea.h"

namespace {

using ombrel::com_ptr;
using ombrel::hresult;
using sorvane::ByteVector;
using sorvane::fuzz::FuzzInput;
using Bytes = sorvane::ByteVector;

constexpr hresult NotPrepared = ombrel::make_hresult(0x80040201);
constexpr hresult InvalidArgument = ombrel::make_hresult(0x80040202);
constexpr hresult KeyLoadFailed = ombrel::make_hresult(0x80040203);

constexpr int Slots = 3;
constexpr std::size_t MaxOperations = 12;
constexpr std::size_t MaxSteps = 48;
constexpr auto Patience = std::chrono::seconds(30);  // a hang is a defect too

[[noreturn]] void Fail() { __builtin_trap(); }
[[noreturn]] void FailAt(int line, const char* condition) {
  std::fprintf(stderr, "AbiDriverFuzz.cpp:%d: expected %s\n", line, condition);
  Fail();
}
#define Expect(condition) ((condition) ? void() : FailAt(__LINE__, #condition))

const ombrel::component_library& Library() {
  static const ombrel::component_library library = ombrel::component_library::load(SORVANE_LIBRARY_PATH);
  return library;
}

// Tables by number: two good ones, one that is kept but too short to
// encrypt with, and the first with one signature byte changed.
enum TableKind { TableA, TableB, TableShort, TableRefused, TableEmpty, TableNull, TableUnmeasurable, TableKinds };

const Bytes& ShortTable() {
  static const Bytes table = [] {
    // The smallest length from 1000 on whose signature positions are distinct.
    for (std::uint32_t length = 1000;; ++length) {
      Bytes candidate(length, 0x5A);
      const auto positions = sorvane::ComputeSignaturePositions(length, sorvane::TableSignatureParameters);
      std::set<std::uint32_t> distinct(positions.begin(), positions.end());
      if (distinct.size() != positions.size()) continue;
      for (std::size_t k = 0; k < positions.size(); ++k) candidate[positions[k]] = sorvane::ExpectedSignature[k];
      return candidate;
    }
  }();
  return table;
}

const Bytes& RefusedTable() {
  static const Bytes table = [] {
    Bytes copy = sorvane::fuzz::FirstFuzzTable().table;
    const auto positions =
        sorvane::ComputeSignaturePositions(static_cast<std::uint32_t>(copy.size()), sorvane::TableSignatureParameters);
    copy[positions[0]] ^= 0x01;
    return copy;
  }();
  return table;
}

const Bytes& TableBytes(int kind) {
  static const Bytes empty;
  switch (kind) {
    case TableA: return sorvane::fuzz::FirstFuzzTable().table;
    case TableB: return sorvane::fuzz::SecondFuzzTable().table;
    case TableShort: return ShortTable();
    case TableRefused: return RefusedTable();
    default: return empty;
  }
}

std::string ToUtf8(const ombrel::hstring& text) { return ombrel::to_string(text.view()); }

// An application's buffer whose Length cannot be read: the failure of a
// platform call, which must reach the caller with its own code and message.
constexpr hresult UnreadableLength = ombrel::make_hresult(0x8007001F);
constexpr const char* UnreadableLengthMessage = "the buffer's length cannot be read";

class UnmeasurableBuffer final : public ombrel::implements<UnmeasurableBuffer, ombrel::IBuffer> {
 public:
  hresult get_Capacity(std::uint32_t* capacity) noexcept override { return get_Length(capacity); }
  hresult get_Length(std::uint32_t* length) noexcept override {
    *length = 0;
    const ombrel::hstring message(u"the buffer's length cannot be read");
    ombrel::originate_error(UnreadableLength, message.get(), nullptr);
    return UnreadableLength;
  }
  hresult put_Length(std::uint32_t) noexcept override { return ombrel::hr::not_implemented; }
};

Bytes DecodeBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const std::size_t value = alphabet.find(c);
    Expect(value != std::string::npos);
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return bytes;
}

// What an operation may end with.
struct Outcome {
  hresult code = ombrel::hr::ok;
  std::string message;        // exact, or a prefix when `prefixOnly`
  bool prefixOnly = false;
  std::optional<Bytes> ciphertext;  // for a successful encryption
};

bool Matches(const Outcome& outcome, hresult code, const std::string& message) {
  if (outcome.code != code) return false;
  if (code == ombrel::hr::ok) return true;
  return outcome.prefixOnly ? message.rfind(outcome.message, 0) == 0 : message == outcome.message;
}

template <class Result>
class Handler final : public ombrel::implements<Handler<Result>, ombrel::IAsyncOperationCompletedHandler<Result>> {
 public:
  hresult Invoke(ombrel::IAsyncOperation<Result>*, ombrel::AsyncStatus status) noexcept override {
    std::lock_guard guard(lock_);
    ++calls_;
    status_ = status;
    changed_.notify_all();
    return ombrel::hr::ok;
  }
  int Calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }
  ombrel::AsyncStatus Status() {
    std::lock_guard guard(lock_);
    return status_;
  }
  void Wait() {
    std::unique_lock guard(lock_);
    Expect(changed_.wait_for(guard, Patience, [this] { return calls_ > 0; }));
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int calls_ = 0;
  ombrel::AsyncStatus status_ = ombrel::AsyncStatus::Started;
};

// One cipher object and what its kept table may be: -1 for none yet.
struct Slot {
  com_ptr<Ombrel::abi::ISorvane> object;
  std::set<int> possible{-1};
  unsigned generation = 0;  // tells one object in the slot from the next
};

struct Operation {
  int slot = 0;
  unsigned generation = 0;  // of the object it was started on
  com_ptr<ombrel::IAsyncOperation<bool>> prepare;
  com_ptr<ombrel::IAsyncOperation<ombrel::HSTRING>> encrypt;
  com_ptr<Handler<bool>> prepareHandler;
  com_ptr<Handler<ombrel::HSTRING>> encryptHandler;
  bool handlerAssigned = false;
  bool cancelled = false;
  bool resultTaken = false;
  int preparedWith = -1;  // the good table a prepare offers, else -1
  bool refusedTable = false;
  std::vector<Outcome> outcomes;

  com_ptr<ombrel::IAsyncInfo> Info() const {
    return prepare ? prepare.as<ombrel::IAsyncInfo>() : encrypt.as<ombrel::IAsyncInfo>();
  }
  ombrel::AsyncStatus Status() const {
    ombrel::AsyncStatus status;
    Expect(Info()->get_Status(&status) == ombrel::hr::ok);
    return status;
  }
  int HandlerCalls() const {
    if (prepareHandler) return prepareHandler->Calls();
    if (encryptHandler) return encryptHandler->Calls();
    return 0;
  }
  // The work has certainly ended (a cancelled operation ends with its work).
  bool Ended() const {
    if (handlerAssigned && HandlerCalls() > 0) return true;
    const ombrel::AsyncStatus status = Status();
    return status == ombrel::AsyncStatus::Completed || status == ombrel::AsyncStatus::Error;
  }
};

class Driver {
 public:
  Driver() { factory_ = Library().activation_factory(Ombrel::abi::Sorvane::class_name); }

  void Run(FuzzInput& in) {
    for (std::size_t step = 0; step < MaxSteps && !in.Empty(); ++step) Step(in);
    Finish();
  }

 private:
  void Step(FuzzInput& in) {
    const std::uint8_t code = in.Byte();
    const int slot = in.Byte() % Slots;
    switch (code % 13) {
      case 0: Create(slot); break;
      case 1: Release(slot); break;
      case 2: Prepare(slot, in.Byte()); break;
      case 3: Encrypt(slot, in); break;
      case 4: WithOperation(slot, [](Operation& op) { Expect(op.Info()->Cancel() == ombrel::hr::ok); op.cancelled = true; }); break;
      case 5: WithOperation(slot, [this](Operation& op) { Close(op); }); break;
      case 6: WithOperation(slot, [this](Operation& op) { AssignHandler(op); }); break;
      case 7: WithOperation(slot, [this](Operation& op) { GetResults(op, false); }); break;
      case 8: WithOperation(slot, [this](Operation& op) { Wait(op); GetResults(op, true); }); break;
      case 9: if (!operations_.empty()) operations_.erase(operations_.begin() + slot % operations_.size()); break;
      case 10: Activate(); break;
      case 11: FactoryByName(in); break;
      default: CanUnloadNow(); break;
    }
    Refresh();
  }

  template <class Action>
  void WithOperation(int pick, Action action) {
    if (operations_.empty()) return;
    action(operations_[static_cast<std::size_t>(pick) % operations_.size()]);
  }

  void Create(int slot) {
    com_ptr<Ombrel::abi::ISorvaneStatics> statics = factory_.as<Ombrel::abi::ISorvaneStatics>();
    Slot made;
    Expect(statics->Create(made.object.put()) == ombrel::hr::ok && made.object);
    ombrel::hstring name;
    Expect(made.object->GetRuntimeClassName(name.put()) == ombrel::hr::ok && name.view() == u"Ombrel.ISorvane");
    made.generation = slots_[slot].generation + 1;
    slots_[slot] = std::move(made);
  }

  void Release(int slot) {
    const unsigned generation = slots_[slot].generation + 1;
    slots_[slot] = Slot{};
    slots_[slot].generation = generation;
  }

  // A prepare of a good table that has certainly ended leaves a table kept.
  void Refresh() {
    for (const Operation& op : operations_) {
      if (op.preparedWith < 0 || op.generation != slots_[op.slot].generation || !op.Ended()) continue;
      slots_[op.slot].possible.erase(-1);
    }
  }

  void Prepare(int slot, std::uint8_t choice) {
    Slot& target = slots_[slot];
    if (!target.object || operations_.size() >= MaxOperations) return;
    const int kind = choice % TableKinds;
    const bool handlerFirst = (choice / TableKinds) % 2 == 0;
    Operation op;
    op.slot = slot;
    op.generation = target.generation;
    if (kind == TableEmpty) {
      op.outcomes.push_back({InvalidArgument, "Invalid argument error: buffer is empty"});
    } else if (kind == TableNull) {
      op.outcomes.push_back({InvalidArgument, "Invalid argument error: buffer is null"});
    } else if (kind == TableUnmeasurable) {
      op.outcomes.push_back({UnreadableLength, UnreadableLengthMessage});
    } else {
      const bool mayBeEmpty = target.possible.count(-1) != 0;
      const bool mayBeKept = target.possible.size() > (mayBeEmpty ? 1u : 0u);
      if (kind == TableRefused) {
        op.refusedTable = true;
        if (mayBeEmpty) op.outcomes.push_back({KeyLoadFailed, "Failed to load table: NativeTableReadError: ", true});
        if (mayBeKept) op.outcomes.push_back({});
      } else {
        op.outcomes.push_back({});
        if (mayBeEmpty) {
          target.possible.insert(kind);
          op.preparedWith = kind;
          // A refused table still in flight may now find this one kept.
          for (Operation& earlier : operations_) {
            if (earlier.refusedTable && earlier.generation == target.generation && !earlier.Ended()) {
              earlier.outcomes.push_back({});
            }
          }
        }
      }
    }
    com_ptr<ombrel::IBuffer> buffer;
    if (kind == TableUnmeasurable) {
      buffer = ombrel::make_self<UnmeasurableBuffer>();
    } else if (kind != TableNull) {
      buffer = ombrel::make_buffer(TableBytes(kind));
    }
    Expect(target.object->PrepareAsync(buffer.get(), op.prepare.put()) == ombrel::hr::ok && op.prepare);
    if (handlerFirst) AssignHandler(op);
    operations_.push_back(std::move(op));
  }

  void Encrypt(int slot, FuzzInput& in) {
    const std::uint8_t length = in.Byte();
    const auto data = in.Rest(length % 65);
    Slot& target = slots_[slot];
    if (!target.object || operations_.size() >= MaxOperations) return;
    const bool isNull = length == 0xFF;
    const bool unmeasurable = length == 0xFE;
    Operation op;
    op.slot = slot;
    op.generation = target.generation;
    for (int kept : target.possible) {
      if (kept < 0) {
        op.outcomes.push_back({NotPrepared, "Sorvane is not prepared"});
      } else if (isNull) {
        op.outcomes.push_back({InvalidArgument, "Invalid argument error: buffer is null"});
      } else if (unmeasurable) {
        op.outcomes.push_back({UnreadableLength, UnreadableLengthMessage});
      } else if (data.empty()) {
        op.outcomes.push_back({InvalidArgument, "Invalid argument error: data is empty"});
      } else if (kept == TableShort) {
        op.outcomes.push_back({InvalidArgument, "Invalid argument error: NativeInvalidArgumentError: ", true});
      } else {
        const auto& table = kept == TableA ? sorvane::fuzz::FirstFuzzTable() : sorvane::fuzz::SecondFuzzTable();
        Outcome success;
        success.ciphertext = sorvane::tablegen::ReferenceCtrEncrypt(table.key, table.counter, ByteVector(data.begin(), data.end()));
        op.outcomes.push_back(std::move(success));
      }
    }
    com_ptr<ombrel::IBuffer> buffer;
    if (unmeasurable) {
      buffer = ombrel::make_self<UnmeasurableBuffer>();
    } else if (!isNull) {
      buffer = ombrel::make_buffer(data);
    }
    Expect(target.object->EncryptAsync(buffer.get(), op.encrypt.put()) == ombrel::hr::ok && op.encrypt);
    if (length & 0x80) AssignHandler(op);
    operations_.push_back(std::move(op));
  }

  // The first handler is accepted (and called at once if the operation has
  // ended); a second one is refused.
  void AssignHandler(Operation& op) {
    hresult assigned;
    if (op.prepare) {
      auto handler = ombrel::make_self<Handler<bool>>();
      assigned = op.prepare->put_Completed(handler.get());
      if (!op.handlerAssigned) op.prepareHandler = handler;
    } else {
      auto handler = ombrel::make_self<Handler<ombrel::HSTRING>>();
      assigned = op.encrypt->put_Completed(handler.get());
      if (!op.handlerAssigned) op.encryptHandler = handler;
    }
    Expect(assigned == (op.handlerAssigned ? ombrel::hr::illegal_delegate_assignment : ombrel::hr::ok));
    op.handlerAssigned = true;
  }

  void Close(Operation& op) {
    const bool ended = op.Ended();
    const hresult closed = op.Info()->Close();
    Expect(closed == ombrel::hr::ok || (!ended && closed == ombrel::hr::illegal_state_change));
  }

  void Wait(Operation& op) {
    if (op.handlerAssigned) {
      if (op.prepareHandler) op.prepareHandler->Wait();
      if (op.encryptHandler) op.encryptHandler->Wait();
      return;
    }
    if (op.cancelled) return;  // its end cannot be seen without a handler
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (op.Status() == ombrel::AsyncStatus::Started) {
      Expect(std::chrono::steady_clock::now() < deadline);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  // Checks what the operation yields now: nothing while Started, else one of
  // its outcomes (or the cancellation error after a cancel request).
  void GetResults(Operation& op, bool mustHaveEnded) {
    const bool endedBefore = op.Ended();
    hresult code;
    std::string text;
    if (op.prepare) {
      bool result = false;
      code = op.prepare->GetResults(&result);
      if (code == ombrel::hr::ok) Expect(result);
    } else {
      ombrel::hstring result;
      code = op.encrypt->GetResults(result.put());
      if (code == ombrel::hr::ok) text = ToUtf8(result);
    }
    if (code == ombrel::hr::illegal_method_call) {
      Expect(!endedBefore && !mustHaveEnded && !op.cancelled);
      return;
    }
    std::string message;
    if (ombrel::failed(code)) message = ToUtf8(ombrel::hresult_error(code, ombrel::take_thread_error_info).message());
    // The error code agrees, once the status is final (a cancelled operation
    // may still turn from Canceled to Error when its work fails).
    hresult errorCode;
    Expect(op.Info()->get_ErrorCode(&errorCode) == ombrel::hr::ok);
    if (!op.cancelled || endedBefore) Expect(errorCode == code);
    if (op.handlerAssigned && op.HandlerCalls() > 0) {
      Expect(op.HandlerCalls() == 1);
      const ombrel::AsyncStatus seen = op.prepareHandler ? op.prepareHandler->Status() : op.encryptHandler->Status();
      Expect(seen == op.Status());
    }
    if (op.cancelled && code == ombrel::hr::canceled) return;
    if (op.encrypt && code == ombrel::hr::ok && op.resultTaken) {
      Expect(text.empty());  // the text goes to the first caller only
      return;
    }
    for (const Outcome& outcome : op.outcomes) {
      if (!Matches(outcome, code, message)) continue;
      if (op.encrypt && code == ombrel::hr::ok && DecodeBase64(text) != *outcome.ciphertext) continue;
      op.resultTaken = op.encrypt && code == ombrel::hr::ok;
      return;
    }
    std::fprintf(stderr, "%s ended with 0x%08X \"%s\", which its model does not allow\n",
                 op.prepare ? "PrepareAsync" : "EncryptAsync", static_cast<unsigned>(code), message.c_str());
    Fail();
  }

  void Activate() {
    com_ptr<ombrel::IInspectable> instance;
    Expect(factory_->ActivateInstance(instance.put()) == ombrel::hr::ok && instance);
    ombrel::hstring name;
    Expect(instance->GetRuntimeClassName(name.put()) == ombrel::hr::ok && name.view() == u"Ombrel.Sorvane");
    Expect(!instance.try_as<Ombrel::abi::ISorvane>());
  }

  void FactoryByName(FuzzInput& in) {
    std::u16string name(Ombrel::abi::Sorvane::class_name);
    const std::uint8_t edit = in.Byte();
    if (edit % 4 == 1) name.pop_back();
    if (edit % 4 == 2) name[edit % name.size()] ^= 0x20;  // one letter's case
    if (edit % 4 == 3) name.clear();
    com_ptr<ombrel::IActivationFactory> factory;
    const ombrel::hstring requested(name);
    const hresult code = Library().get_activation_factory_entry()(requested.get(), factory.put());
    if (name == Ombrel::abi::Sorvane::class_name) {
      Expect(code == ombrel::hr::ok && factory);
    } else {
      Expect(code == ombrel::hr::class_not_available && !factory);
      Expect(ToUtf8(ombrel::hresult_error(code, ombrel::take_thread_error_info).message()) == ombrel::to_string(name));
    }
  }

  void CanUnloadNow() { Expect(Library().can_unload_now_entry()() == ombrel::hr::false_); }  // the factory is held

  void Finish() {
    for (Operation& op : operations_) {
      Wait(op);
      if (op.handlerAssigned || !op.cancelled) GetResults(op, true);
    }
    operations_.clear();
    for (Slot& slot : slots_) slot = Slot{};
    factory_ = nullptr;
    // Work items and their references go a moment after the work ends.
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (Library().can_unload_now_entry()() != ombrel::hr::ok) {
      Expect(std::chrono::steady_clock::now() < deadline);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  com_ptr<ombrel::IActivationFactory> factory_;
  Slot slots_[Slots];
  std::vector<Operation> operations_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  FuzzInput in(input, size);
  Driver().Run(in);
  return 0;
}
