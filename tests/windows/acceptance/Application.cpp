/*
 * Gives the acceptance tests their way to the component and to the platform's own classes, and
 * runs them. A test goes from the registered factory to a cipher object, feeds it a buffer made
 * from a file or from seeded bytes, then waits on the operation it gets back. Helpers record a
 * problem as a non-fatal test failure and still return, so a caller can receive a null pointer or
 * empty bytes. The activation helpers need the Windows Runtime initialized, which main does before
 * the first test.
 */
#include "Application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

namespace application {

std::wstring Text(HSTRING string) {
  UINT32 length = 0;
  // The length comes from the string itself, so embedded null characters survive; a null HSTRING
  // is the empty string and gives length 0.
  const wchar_t* text = WindowsGetStringRawBuffer(string, &length);
  return std::wstring(text, length);
}

std::string Narrow(HSTRING string) {
  const std::wstring wide = Text(string);
  return std::string(wide.begin(), wide.end());
}

std::wstring DataPath(const std::wstring& name) {
  wchar_t folder[MAX_PATH] = {};
  // The call gives 0 for a variable that is missing or empty. The bare name is then returned, so a
  // later open looks in the current directory.
  if (GetEnvironmentVariableW(L"SORVANE_ACCEPTANCE_DATA", folder, MAX_PATH) == 0) {
    ADD_FAILURE() << "SORVANE_ACCEPTANCE_DATA names no folder";
    return name;
  }
  return std::wstring(folder) + L"\\" + name;
}

Bytes ReadFile(const std::wstring& path) {
  Bytes bytes;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) {
    ADD_FAILURE() << "cannot open " << std::string(path.begin(), path.end());
    return bytes;
  }
  std::uint8_t chunk[65536];
  // Ends at the first read that yields nothing: a file of 70000 bytes arrives as 65536, then 4464,
  // then 0.
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

Bytes RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  Bytes bytes(count);
  // Keeps the low 8 bits of each draw. The generator's sequence is fixed by the C++ standard, so
  // the same count and seed give the same bytes in each run.
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

ComPtr<ABI::Ombrel::ISorvaneStatics> SorvaneStatics() {
  ComPtr<ABI::Ombrel::ISorvaneStatics> statics;
  const HRESULT found = RoGetActivationFactory(HStringReference(RuntimeClass_Ombrel_Sorvane).Get(),
                                               __uuidof(ABI::Ombrel::ISorvaneStatics), &statics);
  EXPECT_EQ(found, S_OK) << "Ombrel.Sorvane is not registered in this prefix";
  return statics;
}

ComPtr<ABI::Ombrel::ISorvane> NewSorvane() {
  ComPtr<ABI::Ombrel::ISorvane> sorvane;
  const auto statics = SorvaneStatics();
  if (statics) {
    EXPECT_EQ(statics->Create(&sorvane), S_OK);
  }
  return sorvane;
}

ComPtr<ABI::Ombrel::ISorvane> PreparedSorvane(const std::wstring& name) {
  auto sorvane = NewSorvane();
  ComPtr<Foundation::IAsyncOperation<boolean>> prepared;
  EXPECT_EQ(sorvane->PrepareAsync(PlatformBuffer(ReadFile(DataPath(name))).Get(), &prepared), S_OK);
  // GetResults is asked for only after the operation has ended; Wait answers Started if no
  // completion call came in time.
  EXPECT_EQ(Wait(prepared.Get()), Completed);
  boolean result = false;
  EXPECT_EQ(prepared->GetResults(&result), S_OK);
  EXPECT_TRUE(result);
  return sorvane;
}

ComPtr<Streams::IBuffer> PlatformBuffer(const Bytes& bytes) {
  ComPtr<Streams::IBufferFactory> factory;
  EXPECT_EQ(RoGetActivationFactory(HStringReference(RuntimeClass_Windows_Storage_Streams_Buffer).Get(),
                                   __uuidof(Streams::IBufferFactory), &factory),
            S_OK);
  ComPtr<Streams::IBuffer> buffer;
  EXPECT_EQ(factory->Create(static_cast<UINT32>(bytes.size()), &buffer), S_OK);
  ComPtr<Streams::IBufferByteAccess> access;
  EXPECT_EQ(buffer.As(&access), S_OK);
  BYTE* storage = nullptr;
  EXPECT_EQ(access->Buffer(&storage), S_OK);
  if (!bytes.empty()) std::memcpy(storage, bytes.data(), bytes.size());
  // Create sets only the capacity; a new Buffer has length 0, so without this call its readers
  // would see no bytes.
  EXPECT_EQ(buffer->put_Length(static_cast<UINT32>(bytes.size())), S_OK);
  return buffer;
}

ComPtr<Streams::IBuffer> WrittenBuffer(const Bytes& bytes) {
  ComPtr<IInspectable> instance;
  EXPECT_EQ(RoActivateInstance(HStringReference(L"Windows.Storage.Streams.DataWriter").Get(), &instance), S_OK);
  ComPtr<Streams::IDataWriter> writer;
  EXPECT_EQ(instance.As(&writer), S_OK);
  BYTE none = 0;
  // An empty vector's data() may be null, so a real address goes with the count of 0. The cast
  // only fits the parameter type, as WriteBytes just reads the array.
  EXPECT_EQ(writer->WriteBytes(static_cast<UINT32>(bytes.size()),
                               bytes.empty() ? &none : const_cast<BYTE*>(bytes.data())),
            S_OK);
  ComPtr<Streams::IBuffer> buffer;
  EXPECT_EQ(writer->DetachBuffer(&buffer), S_OK);
  return buffer;
}

HMODULE ComponentModule() { return GetModuleHandleW(L"libsorvane.dll"); }

HRESULT ComponentCanUnloadNow() {
  using CanUnloadNow = HRESULT(WINAPI*)();
  const HMODULE module = ComponentModule();
  // E_FAIL keeps a module that is not loaded apart from the component's own answer, S_OK or
  // S_FALSE.
  if (!module) return E_FAIL;
  const auto entry = reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  return entry ? entry() : E_FAIL;
}

bool ComponentBecomesUnloadable() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // E_FAIL also keeps the loop going, so with no module loaded this polls for the full time and
  // then gives false.
  while (ComponentCanUnloadNow() != S_OK) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void DropErrorInformation() {
  ComPtr<IRestrictedErrorInfo> restricted;
  // Both getters hand over the thread's error object and clear it there; the ComPtrs then release
  // it. A test can thus start without information left by an earlier failure.
  GetRestrictedErrorInfo(&restricted);
  ComPtr<IErrorInfo> legacy;
  GetErrorInfo(0, &legacy);
}

AsyncStatus StatusOf(IUnknown* operation) {
  ComPtr<IAsyncInfo> info;
  AsyncStatus status = Started;
  if (FAILED(operation->QueryInterface(__uuidof(IAsyncInfo), &info)) || FAILED(info->get_Status(&status))) {
    ADD_FAILURE() << "no status";
  }
  return status;
}

HRESULT ErrorCodeOf(IUnknown* operation) {
  ComPtr<IAsyncInfo> info;
  HRESULT code = S_OK;
  if (FAILED(operation->QueryInterface(__uuidof(IAsyncInfo), &info)) || FAILED(info->get_ErrorCode(&code))) {
    ADD_FAILURE() << "no error code";
  }
  return code;
}

// Both events are manual-reset and start unsignaled: once set they stay set, so a single Open()
// lets through the waiting read and later ones. The constructing thread is the one that never
// blocks in get_Length.
GatedBuffer::GatedBuffer(Bytes bytes)
    : bytes_(std::move(bytes)),
      creator_(GetCurrentThreadId()),
      open_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      read_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

GatedBuffer::~GatedBuffer() {
  CloseHandle(open_);
  CloseHandle(read_);
}

HRESULT GatedBuffer::get_Capacity(UINT32* value) {
  *value = static_cast<UINT32>(bytes_.size());
  return S_OK;
}

HRESULT GatedBuffer::get_Length(UINT32* value) {
  if (GetCurrentThreadId() != creator_) {
    // Signals before blocking, so that a test in WaitUntilReadOffThread() learns of the read while
    // it is still held. The wait's result is ignored: after 10 s the length is given anyway, and a
    // test that never opens the gate does not hang.
    SetEvent(read_);
    WaitForSingleObject(open_, 10000);
  }
  *value = static_cast<UINT32>(bytes_.size());
  return S_OK;
}

HRESULT GatedBuffer::put_Length(UINT32) { return E_NOTIMPL; }

HRESULT GatedBuffer::Buffer(BYTE** value) {
  // Gives an empty buffer a non-null address. Otherwise the pointer leads into bytes_ and is good
  // only while this object lives.
  static BYTE none = 0;
  *value = bytes_.empty() ? &none : bytes_.data();
  return S_OK;
}

}  // namespace application

// The application's threads are in the multithreaded apartment.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Exit code 2 means that the runtime did not start and no test ran; RUN_ALL_TESTS gives 0 or 1.
  if (FAILED(RoInitialize(RO_INIT_MULTITHREADED))) return 2;
  const int result = RUN_ALL_TESTS();
  RoUninitialize();
  return result;
}
