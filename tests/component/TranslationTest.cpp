// The cipher object over use cases that throw what each row of the two
// translation tables needs, driven through its ISorvane interface.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "component/SorvaneImpl.h"
#include "core/NativeError.h"
#include "ombrel/Buffers.h"
#include "ombrel/runtime/Await.h"
#include "ombrel/runtime/Utf.h"

namespace {

using namespace ombrel;
using sorvane::ByteVector;

// Ignores the table bytes and runs the script: returning means the table is accepted, throwing
// means it is refused with that exception.
class ScriptedLoadKey final : public sorvane::ILoadKeyUseCase {
 public:
  explicit ScriptedLoadKey(std::function<void()> script) : script_(std::move(script)) {}
  void Execute(const ByteVector&) override { script_(); }

 private:
  std::function<void()> script_;
};

// Whatever the script returns is taken as the ciphertext, and whatever it throws leaves Execute
// unchanged, so no real cipher takes part.
class ScriptedEncrypt final : public sorvane::IEncryptUseCase {
 public:
  explicit ScriptedEncrypt(std::function<ByteVector(const ByteVector&)> script) : script_(std::move(script)) {}
  ByteVector Execute(const ByteVector& data) override { return script_(data); }

 private:
  std::function<ByteVector(const ByteVector&)> script_;
};

// Constructs the implementation directly around the two scripts, without an activation factory,
// and hands it out as the interface that applications call.
com_ptr<Ombrel::abi::ISorvane> CipherObject(std::function<void()> load,
                                            std::function<ByteVector(const ByteVector&)> encrypt) {
  return make_self<sorvane::SorvaneImpl>(std::make_shared<ScriptedLoadKey>(std::move(load)),
                                         std::make_shared<ScriptedEncrypt>(std::move(encrypt)));
}

// Checks a failure twice: as the exception that get() throws, and as the status and error code
// left on the operation. These are read after get(), when the operation has ended. The status must
// be Error, since no row here cancels.
template <class T>
void ExpectFailure(const async_result<T>& operation, hresult code, const std::string& message) {
  try {
    operation.get();
    ADD_FAILURE() << "the operation succeeded";
  } catch (const hresult_error& error) {
    EXPECT_EQ(static_cast<std::uint32_t>(error.code()), static_cast<std::uint32_t>(code));
    EXPECT_EQ(to_string(error.message()), message);
  } catch (const std::bad_alloc&) {
    // This exception carries neither an error code nor the row's text, so only the expected code
    // is checked and the message is not compared.
    EXPECT_EQ(code, hr::out_of_memory);
  }
  EXPECT_EQ(operation.status(), AsyncStatus::Error);
  EXPECT_EQ(static_cast<std::uint32_t>(operation.error_code()), static_cast<std::uint32_t>(code));
}

// Starts the operation through the raw interface. A failure of the call itself throws from
// check_hresult, before there is an operation, so an error that ExpectFailure sees has come
// through the operation. The three bytes are arbitrary because the scripted use case does not look
// at them.
async_result<bool> Prepare(const com_ptr<Ombrel::abi::ISorvane>& object) {
  const auto table = make_buffer(std::vector<std::uint8_t>{1, 2, 3});
  com_ptr<IAsyncOperation<bool>> operation;
  check_hresult(object->PrepareAsync(table.get(), operation.put()));
  return async_result<bool>(operation);
}

// Follows the same path as Prepare, but these bytes matter: they are what the encrypt script
// receives.
async_result<hstring> Encrypt(const com_ptr<Ombrel::abi::ISorvane>& object, std::vector<std::uint8_t> data) {
  const auto buffer = make_buffer(data);
  com_ptr<IAsyncOperation<HSTRING>> operation;
  check_hresult(object->EncryptAsync(buffer.get(), operation.put()));
  return async_result<hstring>(operation);
}

// One translation case: raise throws inside the use case, and code and message are what the caller
// must then read from the operation.
struct Row {
  // Becomes the suffix of the test's name, so it must be unique within its suite and hold only
  // letters, digits and underscores.
  const char* name;
  std::function<void()> raise;
  hresult code;
  std::string message;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
std::string NameOf(const testing::TestParamInfo<Row>& param) { return param.param.name; }

// Stands for an error that already has a code and text of its own; both tables expect it back with
// no prefix added.
[[noreturn]] void RaisePlatformError() {
  throw hresult_error(make_hresult(0x80070005), hstring(u"platform says no"));
}

class ComponentPrepareTranslation : public testing::TestWithParam<Row> {};

TEST_P(ComponentPrepareTranslation, CoreErrorBecomesItsRuntimeException) {
  // The encrypt script echoes its input, so if a refused table still left the object prepared, the
  // Encrypt below would succeed and the test would fail.
  const auto object = CipherObject(GetParam().raise, [](const ByteVector& data) { return data; });
  ExpectFailure(Prepare(object), GetParam().code, GetParam().message);
  // Not prepared afterwards: the flag follows only an accepted table.
  ExpectFailure(Encrypt(object, {1}), make_hresult(0x80040201), "Sorvane is not prepared");
}

// A translated message is the prefix, the error's class name and its text:
// NativeTableReadError("no signature") gives "Failed to load table: NativeTableReadError: no
// signature". Encrypt kinds have no row of their own on this path and share 0x80040203. The byte
// 0xFF cannot occur in UTF-8, so it comes back as U+FFFD, the bytes EF BF BD. The space after each
// hex escape also ends it, since an escape takes in every hex digit that follows.
INSTANTIATE_TEST_SUITE_P(
    Rows, ComponentPrepareTranslation,
    testing::Values(
        Row{"InvalidArgument", [] { throw sorvane::NativeInvalidArgumentError("cipher table is too long"); },
            make_hresult(0x80040202), "Invalid argument error: NativeInvalidArgumentError: cipher table is too long"},
        Row{"TableRead", [] { throw sorvane::NativeTableReadError("no signature"); }, make_hresult(0x80040203),
            "Failed to load table: NativeTableReadError: no signature"},
        Row{"EncryptKindFallsToTheCatchAll", [] { throw sorvane::NativeEncryptError("odd"); }, make_hresult(0x80040203),
            "Failed to load table: NativeEncryptError: odd"},
        Row{"EncryptMemoryKindFallsToTheCatchAll", [] { throw sorvane::NativeEncryptMemoryError("m"); },
            make_hresult(0x80040203), "Failed to load table: NativeEncryptMemoryError: m"},
        Row{"EmptyCoreMessageLeavesTheBarePrefix", [] { throw sorvane::NativeError(""); }, make_hresult(0x80040203),
            "Failed to load table: "},
        Row{"IllFormedUtf8BecomesReplacement", [] { throw sorvane::NativeTableReadError("bad \xFF byte"); },
            make_hresult(0x80040203), "Failed to load table: NativeTableReadError: bad \xEF\xBF\xBD byte"},
        Row{"PlatformErrorPassesUnchanged", RaisePlatformError, make_hresult(0x80070005), "platform says no"},
        Row{"OutOfMemoryPassesUnchanged", [] { throw std::bad_alloc(); }, hr::out_of_memory, ""},
        Row{"OtherStandardExceptionPassesUnchanged", [] { throw std::runtime_error("std"); }, hr::fail, "std"}),
    NameOf);

class ComponentEncryptTranslation : public testing::TestWithParam<Row> {};

TEST_P(ComponentEncryptTranslation, CoreErrorBecomesItsRuntimeException) {
  // Copied so that the script owns its function. Each row's raise throws, so the empty return
  // after it is not reached.
  const auto raise = GetParam().raise;
  const auto object = CipherObject([] {}, [raise](const ByteVector&) -> ByteVector {
    raise();
    return {};
  });
  // Must hold before going on: an unprepared object refuses with "Sorvane is not prepared", and
  // the row's error would never be raised.
  ASSERT_TRUE(Prepare(object).get());
  ExpectFailure(Encrypt(object, {1, 2}), GetParam().code, GetParam().message);
}

// Here the memory, init and general encrypt errors keep separate codes under one prefix, while a
// table-read error shares 0x80040303 with the general one. An invalid argument gets the same code
// and prefix as it does when preparing.
INSTANTIATE_TEST_SUITE_P(
    Rows, ComponentEncryptTranslation,
    testing::Values(
        Row{"InvalidArgument", [] { throw sorvane::NativeInvalidArgumentError("short"); }, make_hresult(0x80040202),
            "Invalid argument error: NativeInvalidArgumentError: short"},
        Row{"Memory", [] { throw sorvane::NativeEncryptMemoryError("no copy"); }, make_hresult(0x80040301),
            "Failed to encrypt data: NativeEncryptMemoryError: no copy"},
        Row{"Init", [] { throw sorvane::NativeEncryptInitError("no init"); }, make_hresult(0x80040302),
            "Failed to encrypt data: NativeEncryptInitError: no init"},
        Row{"Encrypt", [] { throw sorvane::NativeEncryptError("status -1"); }, make_hresult(0x80040303),
            "Failed to encrypt data: NativeEncryptError: status -1"},
        Row{"TableReadFallsToTheCatchAll", [] { throw sorvane::NativeTableReadError("none loaded"); },
            make_hresult(0x80040303), "Failed to encrypt data: NativeTableReadError: none loaded"},
        Row{"PlatformErrorPassesUnchanged", RaisePlatformError, make_hresult(0x80070005), "platform says no"},
        Row{"OutOfMemoryPassesUnchanged", [] { throw std::bad_alloc(); }, hr::out_of_memory, ""}),
    NameOf);

// Reversing the input shows that the text is made from the use case's result: "raboof" becomes
// "foobar", which encodes to Zm9vYmFy, whereas encoding the input itself would give cmFib29m.
TEST(ComponentTranslationResult, CiphertextOfTheUseCaseBecomesBase64) {
  const auto object = CipherObject([] {}, [](const ByteVector& data) {
    ByteVector reversed(data.rbegin(), data.rend());
    return reversed;
  });
  ASSERT_TRUE(Prepare(object).get());
  EXPECT_EQ(Encrypt(object, {'r', 'a', 'b', 'o', 'o', 'f'}).get(), std::u16string_view(u"Zm9vYmFy"));
}

}  // namespace
