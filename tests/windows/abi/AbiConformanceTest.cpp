// The runtime's declarations of the platform's interfaces against the
// platform's own (mingw-w64's headers, and widl's from Wine's interface
// definitions and ours): the same identifier, and every method at the same
// slot of the method table with parameters of the same binary kind.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <activation.h>
#include <objbase.h>
#include <oaidl.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>

#include "Ombrel.h"
#include "PlatformAdditions.h"
#include "restrictederrorinfo.h"
#include "weakreference.h"
#include "windows.foundation.h"
#include "windows.security.cryptography.h"
#include "windows.storage.streams.h"

#include "ombrel/abi/Ombrel.h"
#include "ombrel/runtime/Activation.h"
#include "ombrel/runtime/Async.h"
#include "ombrel/runtime/Cryptography.h"
#include "ombrel/runtime/ErrorInfo.h"
#include "ombrel/runtime/Marshal.h"
#include "ombrel/runtime/Streams.h"

namespace {

namespace Platform = ABI::Windows;

// The slot of a virtual method, from the Itanium C++ ABI's representation of
// a pointer to it (both compilers here use it): one more than its offset in
// the method table.
template <class Method>
std::size_t SlotOf(Method method) {
  // The two words of a pointer to member function: the function part, and the adjustment of
  // `this`, which plays no part in the slot.
  struct {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  } representation;
  // Stops the build under an ABI whose pointers to members have another size, where the copy below
  // would read something else.
  static_assert(sizeof(method) == sizeof(representation));
  // The language has no cast from a pointer to member to an integer, so the bytes are copied.
  std::memcpy(&representation, &method, sizeof representation);
  // Holds for virtual methods only; for others the first word is a code address. With 8-byte
  // pointers the fourth method lies at offset 24, its pointer holds 25, and (25 - 1) / 8 gives
  // slot 3.
  return (representation.pointer - 1) / sizeof(void*);
}

// Two parameter types are of one binary kind when both are pointers to one
// kind (any interface or other class counts as one kind, and a void pointee
// matches a class pointee: the runtime types IWeakReference::Resolve's slot
// void**, the platform IInspectable**), both classes, or both scalars of one
// size and one of integer, enumeration or floating point.
template <class A, class B>
struct Kin;

// Drops const and volatile at the top before Kin is chosen. As the pointer case comes back through
// here, they are dropped at each level, so `const BYTE*` and `BYTE*` are kin. Without this a `T*
// const` would miss the pointer specialization.
template <class A, class B>
constexpr bool kin = Kin<std::remove_cv_t<A>, std::remove_cv_t<B>>::value;

// Takes each pair that is not two pointers. A pointer against anything else lands here as well and
// is found not kin.
template <class A, class B>
struct Kin {
  // A lambda called on the spot, so that `if constexpr` can choose the test. The void case must
  // come first: the last branch takes sizeof, which void does not have.
  static constexpr bool value = [] {
    if constexpr (std::is_void_v<A> || std::is_void_v<B>) {
      // Holds both ways round, but void matches only a class or void: `void*` against `BYTE*` is a
      // mismatch.
      return std::is_void_v<A> ? std::is_class_v<B> || std::is_void_v<B> : std::is_class_v<A>;
    } else if constexpr (std::is_class_v<A> || std::is_class_v<B>) {
      // Neither size nor members are compared, so two different structures passed by value count
      // as kin. A match here says nothing about their layout.
      return std::is_class_v<A> && std::is_class_v<B>;
    } else {
      // `bool` and `boolean` pass as two one-byte integers, and signedness is ignored. A float and
      // a 32-bit integer differ though both have four bytes, since calling conventions can pass
      // them in different registers. The pointer tests reject an integer as wide as a pointer. For
      // a reference, sizeof gives the size of the type referred to.
      return sizeof(A) == sizeof(B) && std::is_floating_point_v<A> == std::is_floating_point_v<B> &&
             std::is_enum_v<A> == std::is_enum_v<B> && !std::is_pointer_v<A> && !std::is_pointer_v<B>;
    }
  }();
};

// Strips one level from both sides at a time, so the depth must agree. `void**` against
// `IInspectable**` becomes `void*` against `IInspectable*`, then void against a class, which is
// kin. `T**` against `T*` ends as a pointer against T, which is not.
template <class A, class B>
struct Kin<A*, B*> {
  static constexpr bool value = kin<A, B>;
};

// Left without a definition, so a type that fits neither specialization, such as a const method,
// stops the build instead of being compared wrongly.
template <class Method>
struct Signature;
// The class is matched but not kept: the two sides belong to different classes by design.
template <class Class, class Result, class... Parameters>
struct Signature<Result (Class::*)(Parameters...)> {
  using result = Result;
  using parameters = std::tuple<Parameters...>;
};
// Since C++17 noexcept is part of a function's type, so such methods need a match of their own.
// Inheriting the plain form makes a noexcept method and one without it compare equal.
template <class Class, class Result, class... Parameters>
struct Signature<Result (Class::*)(Parameters...) noexcept> : Signature<Result (Class::*)(Parameters...)> {};

// The indices must be valid for both tuples, or tuple_element_t does not compile; SameSignature
// sees to that by comparing the counts first. With no parameters the fold over && is true.
template <class Ours, class Theirs, std::size_t... At>
constexpr bool ParametersKin(std::index_sequence<At...>) {
  return (kin<std::tuple_element_t<At, Ours>, std::tuple_element_t<At, Theirs>> && ...);
}

template <class OurMethod, class TheirMethod>
constexpr bool SameSignature() {
  using Ours = typename Signature<OurMethod>::parameters;
  using Theirs = typename Signature<TheirMethod>::parameters;
  // Has to be `if constexpr`: with a plain `if`, the other branch would still be compiled for
  // lists of unequal length and index past the end of the shorter one.
  if constexpr (std::tuple_size_v<Ours> != std::tuple_size_v<Theirs>) {
    return false;
  } else {
    // The result is compared by the same rule as the parameters, so a method returning void where
    // the other returns a 32-bit code is a mismatch.
    return kin<typename Signature<OurMethod>::result, typename Signature<TheirMethod>::result> &&
           ParametersKin<Ours, Theirs>(std::make_index_sequence<std::tuple_size_v<Ours>>());
  }
}

// One method seen from both sides. The signature verdict is reached at compile time but carried as
// a value, so a mismatch becomes a failed test with a name and not a broken build.
struct MethodRow {
  std::string name;
  // Counted from 0 over the whole method table, inherited methods included.
  std::size_t ourSlot;
  std::size_t theirSlot;
  bool sameSignature;
};

// Prints the row by its name in GoogleTest's messages; the default would be a dump of the struct's
// bytes.
void PrintTo(const MethodRow& row, std::ostream* out) { *out << row.name; }

// NAME must be a string literal, because it is joined with "_" and the quoted method name:
// "IBuffer" and get_Length give "IBuffer_get_Length". Both sides must spell the method alike. An
// overloaded method can't be used, since the address of an overload set has no type for decltype
// to give.
#define METHOD(NAME, OURS, THEIRS, METHOD_NAME)                                                      \
  MethodRow {                                                                                        \
    NAME "_" #METHOD_NAME, SlotOf(&OURS::METHOD_NAME), SlotOf(&THEIRS::METHOD_NAME),                 \
        SameSignature<decltype(&OURS::METHOD_NAME), decltype(&THEIRS::METHOD_NAME)>()                \
  }

// One suite serves all the groups below. Each group instantiates it under its own prefix, so a
// single interface family can be picked with a test filter.
class AbiMethod : public testing::TestWithParam<MethodRow> {};

TEST_P(AbiMethod, SitsInThePlatformsSlotWithItsSignature) {
  // A method inserted or left out on our side moves all those after it, so a row of failures that
  // starts at one method points to the place of the mistake. Calls through such a table would
  // reach the wrong function with no error from the compiler.
  EXPECT_EQ(GetParam().ourSlot, GetParam().theirSlot);
  // Checked apart from the slot, as a method can sit in the right place and still take the wrong
  // arguments.
  EXPECT_TRUE(GetParam().sameSignature);
}

// The platform's IUnknown adds a template overload of its own.
constexpr auto TheirQueryInterface =
    static_cast<HRESULT (STDMETHODCALLTYPE ::IUnknown::*)(REFIID, void**)>(&::IUnknown::QueryInterface);

using OurBoolOperation = ombrel::IAsyncOperation<bool>;
using TheirBoolOperation = Platform::Foundation::IAsyncOperation<boolean>;
using OurStringOperation = ombrel::IAsyncOperation<ombrel::HSTRING>;
using TheirStringOperation = Platform::Foundation::IAsyncOperation<HSTRING>;
using OurBoolHandler = ombrel::IAsyncOperationCompletedHandler<bool>;
using TheirBoolHandler = Platform::Foundation::IAsyncOperationCompletedHandler<boolean>;
using OurStringHandler = ombrel::IAsyncOperationCompletedHandler<ombrel::HSTRING>;
using TheirStringHandler = Platform::Foundation::IAsyncOperationCompletedHandler<HSTRING>;
using OurCountOperation = ombrel::IAsyncOperation<std::uint32_t>;
using TheirCountOperation = Platform::Foundation::IAsyncOperation<UINT32>;
namespace Streams = Platform::Storage::Streams;
using TheirCryptography = Platform::Security::Cryptography::ICryptographicBufferStatics;

// QueryInterface is written out without METHOD because the platform's side has to be the one
// overload picked by the cast above. That constant's type is const, which Signature would not
// match, hence remove_const_t. IUnknown fills slots 0 to 2, so the methods that IInspectable,
// IMarshal and IErrorInfo add begin at slot 3.
INSTANTIATE_TEST_SUITE_P(
    Object, AbiMethod,
    testing::Values(MethodRow{"IUnknown_QueryInterface", SlotOf(&ombrel::IUnknown::QueryInterface),
                              SlotOf(TheirQueryInterface),
                              SameSignature<decltype(&ombrel::IUnknown::QueryInterface), std::remove_const_t<decltype(TheirQueryInterface)>>()},
                    METHOD("IUnknown", ombrel::IUnknown, ::IUnknown, AddRef),
                    METHOD("IUnknown", ombrel::IUnknown, ::IUnknown, Release),
                    METHOD("IInspectable", ombrel::IInspectable, ::IInspectable, GetIids),
                    METHOD("IInspectable", ombrel::IInspectable, ::IInspectable, GetRuntimeClassName),
                    METHOD("IInspectable", ombrel::IInspectable, ::IInspectable, GetTrustLevel),
                    METHOD("IMarshal", ombrel::IMarshal, ::IMarshal, GetUnmarshalClass),
                    METHOD("IMarshal", ombrel::IMarshal, ::IMarshal, GetMarshalSizeMax),
                    METHOD("IMarshal", ombrel::IMarshal, ::IMarshal, MarshalInterface),
                    METHOD("IMarshal", ombrel::IMarshal, ::IMarshal, UnmarshalInterface),
                    METHOD("IMarshal", ombrel::IMarshal, ::IMarshal, ReleaseMarshalData),
                    METHOD("IMarshal", ombrel::IMarshal, ::IMarshal, DisconnectObject),
                    METHOD("IWeakReference", ombrel::IWeakReference, ::IWeakReference, Resolve),
                    METHOD("IWeakReferenceSource", ombrel::IWeakReferenceSource, ::IWeakReferenceSource,
                           GetWeakReference),
                    METHOD("IActivationFactory", ombrel::IActivationFactory, ::IActivationFactory, ActivateInstance),
                    METHOD("IRestrictedErrorInfo", ombrel::IRestrictedErrorInfo, ::IRestrictedErrorInfo,
                           GetErrorDetails),
                    METHOD("IRestrictedErrorInfo", ombrel::IRestrictedErrorInfo, ::IRestrictedErrorInfo,
                           GetReference),
                    METHOD("IErrorInfo", ombrel::IErrorInfo, ::IErrorInfo, GetGUID),
                    METHOD("IErrorInfo", ombrel::IErrorInfo, ::IErrorInfo, GetSource),
                    METHOD("IErrorInfo", ombrel::IErrorInfo, ::IErrorInfo, GetDescription),
                    METHOD("IErrorInfo", ombrel::IErrorInfo, ::IErrorInfo, GetHelpFile),
                    METHOD("IErrorInfo", ombrel::IErrorInfo, ::IErrorInfo, GetHelpContext)),
    [](const testing::TestParamInfo<MethodRow>& param) { return param.param.name; });

// The operation is compared for three result types, as GetResults has another out parameter in
// each: `bool*` against `boolean*`, a string handle, a 32-bit count. put_Completed takes a pointer
// to a handler, and any two classes are kin, so a wrong handler type would pass there; the
// handlers' identifiers below tell them apart. Names such as BooleanOperation stand in for the
// template types because a test's name can't hold angle brackets.
INSTANTIATE_TEST_SUITE_P(
    Async, AbiMethod,
    testing::Values(METHOD("IAsyncInfo", ombrel::IAsyncInfo, ::IAsyncInfo, get_Id),
                    METHOD("IAsyncInfo", ombrel::IAsyncInfo, ::IAsyncInfo, get_Status),
                    METHOD("IAsyncInfo", ombrel::IAsyncInfo, ::IAsyncInfo, get_ErrorCode),
                    METHOD("IAsyncInfo", ombrel::IAsyncInfo, ::IAsyncInfo, Cancel),
                    METHOD("IAsyncInfo", ombrel::IAsyncInfo, ::IAsyncInfo, Close),
                    METHOD("BooleanOperation", OurBoolOperation, TheirBoolOperation, put_Completed),
                    METHOD("BooleanOperation", OurBoolOperation, TheirBoolOperation, get_Completed),
                    METHOD("BooleanOperation", OurBoolOperation, TheirBoolOperation, GetResults),
                    METHOD("StringOperation", OurStringOperation, TheirStringOperation, put_Completed),
                    METHOD("StringOperation", OurStringOperation, TheirStringOperation, get_Completed),
                    METHOD("StringOperation", OurStringOperation, TheirStringOperation, GetResults),
                    METHOD("CountOperation", OurCountOperation, TheirCountOperation, put_Completed),
                    METHOD("CountOperation", OurCountOperation, TheirCountOperation, get_Completed),
                    METHOD("CountOperation", OurCountOperation, TheirCountOperation, GetResults),
                    METHOD("BooleanHandler", OurBoolHandler, TheirBoolHandler, Invoke),
                    METHOD("StringHandler", OurStringHandler, TheirStringHandler, Invoke)),
    [](const testing::TestParamInfo<MethodRow>& param) { return param.param.name; });

// get_Capacity and get_Length have the same shape, so if they were swapped the signatures would
// still agree and only the slots would tell. IBufferByteAccess derives straight from IUnknown,
// which puts Buffer at slot 3, while IBuffer's own methods come after IInspectable's and start at
// 6.
INSTANTIATE_TEST_SUITE_P(
    Buffers, AbiMethod,
    testing::Values(METHOD("IBuffer", ombrel::IBuffer, Streams::IBuffer, get_Capacity),
                    METHOD("IBuffer", ombrel::IBuffer, Streams::IBuffer, get_Length),
                    METHOD("IBuffer", ombrel::IBuffer, Streams::IBuffer, put_Length),
                    METHOD("IBufferByteAccess", ombrel::IBufferByteAccess, Streams::IBufferByteAccess, Buffer),
                    METHOD("IBufferFactory", ombrel::IBufferFactory, Streams::IBufferFactory, Create)),
    [](const testing::TestParamInfo<MethodRow>& param) { return param.param.name; });

// Fixes the two interfaces, so a row needs just the method's name. The name passes through this
// macro before METHOD quotes it, so one that is itself defined as a macro would be expanded first.
#define READER(METHOD_NAME) METHOD("IDataReader", ombrel::IDataReader, Streams::IDataReader, METHOD_NAME)
// The order of the rows has no effect on the result, since each slot is found through the method's
// name. The reads of signed and unsigned integers of one width look alike to the signature check,
// so for them the slot is the check that counts. For the methods that hand out objects, kinship
// shows only that both sides point to some class, not which one.
INSTANTIATE_TEST_SUITE_P(
    DataReader, AbiMethod,
    testing::Values(READER(get_UnconsumedBufferLength), READER(get_UnicodeEncoding), READER(put_UnicodeEncoding),
                    READER(get_ByteOrder), READER(put_ByteOrder), READER(get_InputStreamOptions),
                    READER(put_InputStreamOptions), READER(ReadByte), READER(ReadBytes), READER(ReadBuffer),
                    READER(ReadBoolean), READER(ReadGuid), READER(ReadInt16), READER(ReadInt32), READER(ReadInt64),
                    READER(ReadUInt16), READER(ReadUInt32), READER(ReadUInt64), READER(ReadSingle),
                    READER(ReadDouble), READER(ReadString), READER(ReadDateTime), READER(ReadTimeSpan),
                    READER(LoadAsync), READER(DetachBuffer), READER(DetachStream),
                    METHOD("IDataReaderStatics", ombrel::IDataReaderStatics, Streams::IDataReaderStatics, FromBuffer),
                    METHOD("IDataReaderFactory", ombrel::IDataReaderFactory, Streams::IDataReaderFactory,
                           CreateDataReader)),
    [](const testing::TestParamInfo<MethodRow>& param) { return param.param.name; });

// The counterpart of READER for the writer; the factory is another interface and so is spelled out
// with METHOD.
#define WRITER(METHOD_NAME) METHOD("IDataWriter", ombrel::IDataWriter, Streams::IDataWriter, METHOD_NAME)
// The writer takes its values directly where the reader fills them in through pointers.
// WriteSingle against a 32-bit integer, or WriteDouble against a 64-bit one, is therefore caught
// by the floating-point test on the parameter itself.
INSTANTIATE_TEST_SUITE_P(
    DataWriter, AbiMethod,
    testing::Values(WRITER(get_UnstoredBufferLength), WRITER(get_UnicodeEncoding), WRITER(put_UnicodeEncoding),
                    WRITER(get_ByteOrder), WRITER(put_ByteOrder), WRITER(WriteByte), WRITER(WriteBytes),
                    WRITER(WriteBuffer), WRITER(WriteBufferRange), WRITER(WriteBoolean), WRITER(WriteGuid),
                    WRITER(WriteInt16), WRITER(WriteInt32), WRITER(WriteInt64), WRITER(WriteUInt16),
                    WRITER(WriteUInt32), WRITER(WriteUInt64), WRITER(WriteSingle), WRITER(WriteDouble),
                    WRITER(WriteDateTime), WRITER(WriteTimeSpan), WRITER(WriteString), WRITER(MeasureString),
                    WRITER(StoreAsync), WRITER(FlushAsync), WRITER(DetachBuffer), WRITER(DetachStream),
                    METHOD("IDataWriterFactory", ombrel::IDataWriterFactory, Streams::IDataWriterFactory,
                           CreateDataWriter)),
    [](const testing::TestParamInfo<MethodRow>& param) { return param.param.name; });

// TheirCryptography is the alias from above; the literal is the name that the tests will carry.
#define CRYPTOGRAPHY(METHOD_NAME) \
  METHOD("ICryptographicBufferStatics", ombrel::ICryptographicBufferStatics, TheirCryptography, METHOD_NAME)
// An array crosses this interface as two parameters, a length and a pointer. A declaration that
// left out the length would have one parameter fewer, and SameSignature would return false on the
// count alone. For CopyToByteArray both are outputs, so the extra pointer level is compared too.
INSTANTIATE_TEST_SUITE_P(
    CryptographicBuffer, AbiMethod,
    testing::Values(CRYPTOGRAPHY(Compare), CRYPTOGRAPHY(GenerateRandom), CRYPTOGRAPHY(GenerateRandomNumber),
                    CRYPTOGRAPHY(CreateFromByteArray), CRYPTOGRAPHY(CopyToByteArray),
                    CRYPTOGRAPHY(DecodeFromHexString), CRYPTOGRAPHY(EncodeToHexString),
                    CRYPTOGRAPHY(DecodeFromBase64String), CRYPTOGRAPHY(EncodeToBase64String),
                    CRYPTOGRAPHY(ConvertStringToBinary), CRYPTOGRAPHY(ConvertBinaryToString)),
    [](const testing::TestParamInfo<MethodRow>& param) { return param.param.name; });

// Here the other side is the header generated from the component's own interface definition, not
// one of the platform's. It ties the handwritten declarations to that definition: a method
// reordered or changed in one of them alone fails here.
INSTANTIATE_TEST_SUITE_P(
    Component, AbiMethod,
    testing::Values(METHOD("ISorvane", Ombrel::abi::ISorvane, ABI::Ombrel::ISorvane, PrepareAsync),
                    METHOD("ISorvane", Ombrel::abi::ISorvane, ABI::Ombrel::ISorvane, EncryptAsync),
                    METHOD("ISorvaneStatics", Ombrel::abi::ISorvaneStatics, ABI::Ombrel::ISorvaneStatics, Create)),
    [](const testing::TestParamInfo<MethodRow>& param) { return param.param.name; });

// The two identifiers keep their own types, ours and the platform's, so that the test compares
// what each side really holds in memory.
struct IdentifierRow {
  const char* name;
  ombrel::guid ours;
  GUID theirs;
};

// Without this GoogleTest would print the row as raw bytes, with a pointer in place of the name.
void PrintTo(const IdentifierRow& row, std::ostream* out) { *out << row.name; }

class AbiIdentifier : public testing::TestWithParam<IdentifierRow> {};

TEST_P(AbiIdentifier, IsThePlatformsIdentifier) {
  // The types are unrelated, so the bytes are compared. GUID is 4 + 2 + 2 + 8 = 16 bytes with no
  // padding, so each byte counts, and a runtime type with its fields in another order or width
  // would fail even if written with the same digits.
  EXPECT_EQ(std::memcmp(&GetParam().ours, &GetParam().theirs, sizeof(GUID)), 0);
}

// The name is given by hand, as the aliases and template types would not make readable or
// permitted test names.
#define IDENTIFIER(NAME, OURS, THEIRS) \
  IdentifierRow { NAME, ombrel::guid_of<OURS>(), __uuidof(THEIRS) }

// An instantiated template such as IAsyncOperation has an identifier for each argument, so each
// instantiation needs a row: a wrong argument could keep slots and signatures intact and show only
// here. IAgileObject is a marker with no methods of its own, so its identifier is all there is to
// compare.
INSTANTIATE_TEST_SUITE_P(
    Interfaces, AbiIdentifier,
    testing::Values(IDENTIFIER("IUnknown", ombrel::IUnknown, ::IUnknown),
                    IDENTIFIER("IInspectable", ombrel::IInspectable, ::IInspectable),
                    IDENTIFIER("IAgileObject", ombrel::IAgileObject, ::IAgileObject),
                    IDENTIFIER("IMarshal", ombrel::IMarshal, ::IMarshal),
                    IDENTIFIER("IWeakReference", ombrel::IWeakReference, ::IWeakReference),
                    IDENTIFIER("IWeakReferenceSource", ombrel::IWeakReferenceSource, ::IWeakReferenceSource),
                    IDENTIFIER("IActivationFactory", ombrel::IActivationFactory, ::IActivationFactory),
                    IDENTIFIER("IRestrictedErrorInfo", ombrel::IRestrictedErrorInfo, ::IRestrictedErrorInfo),
                    IDENTIFIER("IErrorInfo", ombrel::IErrorInfo, ::IErrorInfo),
                    IDENTIFIER("IAsyncInfo", ombrel::IAsyncInfo, ::IAsyncInfo),
                    IDENTIFIER("BooleanOperation", OurBoolOperation, TheirBoolOperation),
                    IDENTIFIER("StringOperation", OurStringOperation, TheirStringOperation),
                    IDENTIFIER("CountOperation", OurCountOperation, TheirCountOperation),
                    IDENTIFIER("BooleanHandler", OurBoolHandler, TheirBoolHandler),
                    IDENTIFIER("StringHandler", OurStringHandler, TheirStringHandler),
                    IDENTIFIER("IBuffer", ombrel::IBuffer, Streams::IBuffer),
                    IDENTIFIER("IBufferByteAccess", ombrel::IBufferByteAccess, Streams::IBufferByteAccess),
                    IDENTIFIER("IBufferFactory", ombrel::IBufferFactory, Streams::IBufferFactory),
                    IDENTIFIER("IDataReader", ombrel::IDataReader, Streams::IDataReader),
                    IDENTIFIER("IDataReaderStatics", ombrel::IDataReaderStatics, Streams::IDataReaderStatics),
                    IDENTIFIER("IDataReaderFactory", ombrel::IDataReaderFactory, Streams::IDataReaderFactory),
                    IDENTIFIER("IDataWriter", ombrel::IDataWriter, Streams::IDataWriter),
                    IDENTIFIER("IDataWriterFactory", ombrel::IDataWriterFactory, Streams::IDataWriterFactory),
                    IDENTIFIER("ICryptographicBufferStatics", ombrel::ICryptographicBufferStatics,
                               TheirCryptography),
                    IDENTIFIER("ISorvane", Ombrel::abi::ISorvane, ABI::Ombrel::ISorvane),
                    IDENTIFIER("ISorvane2", Ombrel::abi::ISorvane2, ABI::Ombrel::ISorvane2),
                    IDENTIFIER("ISorvaneStatics", Ombrel::abi::ISorvaneStatics, ABI::Ombrel::ISorvaneStatics)),
    [](const testing::TestParamInfo<IdentifierRow>& param) { return std::string(param.param.name); });

// The runtime class names that the component activates.
TEST(AbiClassNames, AreThePlatformsClassNames) {
  // wchar_t has 16 bits on Windows but is a type apart from char16_t, hence the cast. Making the
  // left side a string compares the characters; two bare pointers would compare addresses.
  EXPECT_EQ(std::u16string(ombrel::class_names::buffer),
            reinterpret_cast<const char16_t*>(RuntimeClass_Windows_Storage_Streams_Buffer));
  // Activation looks a class up by this string, so a single differing character would keep it from
  // being found.
  EXPECT_EQ(std::u16string(Ombrel::abi::Sorvane::class_name),
            reinterpret_cast<const char16_t*>(RuntimeClass_Ombrel_Sorvane));
}

}  // namespace
