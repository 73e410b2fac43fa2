// What an application of the platform writes around the component: the
// platform's own headers (made by widl), its activation and classes, and a
// few objects of the application's own (buffers and completion handlers).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <roapi.h>
#include <winstring.h>
#include <wrl/client.h>
#include <wrl/wrappers/corewrappers.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Ombrel.h"
#include "PlatformAdditions.h"
#include "restrictederrorinfo.h"
#include "weakreference.h"
#include "windows.foundation.h"
#include "windows.storage.streams.h"

// Declared by the platform's roerrorapi.h, which mingw-w64 lacks.
extern "C" HRESULT WINAPI GetRestrictedErrorInfo(IRestrictedErrorInfo** info);

namespace application {

using Microsoft::WRL::ComPtr;
using Microsoft::WRL::Wrappers::HStringReference;
namespace Foundation = ABI::Windows::Foundation;
namespace Streams = ABI::Windows::Storage::Streams;
using Bytes = std::vector<std::uint8_t>;

// The component's HRESULTs and the platform's that its operations report.
constexpr HRESULT NotPrepared = static_cast<HRESULT>(0x80040201);
constexpr HRESULT InvalidArgument = static_cast<HRESULT>(0x80040202);
constexpr HRESULT KeyLoadFailed = static_cast<HRESULT>(0x80040203);
constexpr HRESULT IllegalMethodCall = static_cast<HRESULT>(0x8000000E);
constexpr HRESULT IllegalDelegateAssignment = static_cast<HRESULT>(0x80000018);
constexpr HRESULT Cancelled = static_cast<HRESULT>(0x800704C7);

// Owns one runtime string.
class HString {
 public:
  HString() = default;
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  ~HString() { WindowsDeleteString(string_); }
  HSTRING Get() const { return string_; }
  HSTRING* GetAddressOf() {
    WindowsDeleteString(string_);
    string_ = nullptr;
    return &string_;
  }

 private:
  HSTRING string_ = nullptr;
};

std::wstring Text(HSTRING string);
std::string Narrow(HSTRING string);  // ASCII text, as Base64 is

// Files the test command prepares: SORVANE_ACCEPTANCE_DATA names their folder.
std::wstring DataPath(const std::wstring& name);
Bytes ReadFile(const std::wstring& path);
Bytes RandomBytes(std::size_t count, unsigned seed);

// Ombrel.Sorvane as the platform activates it, from its registration.
ComPtr<ABI::Ombrel::ISorvaneStatics> SorvaneStatics();
ComPtr<ABI::Ombrel::ISorvane> NewSorvane();
// A cipher object that has accepted the table file `name`.
ComPtr<ABI::Ombrel::ISorvane> PreparedSorvane(const std::wstring& name = L"identity.table");

// Buffers of the platform's classes: Buffer filled through its byte access,
// and DataWriter's detached buffer.
ComPtr<Streams::IBuffer> PlatformBuffer(const Bytes& bytes);
ComPtr<Streams::IBuffer> WrittenBuffer(const Bytes& bytes);

// The component's DLL as the platform loaded it, and its may-unload answer
// once the pool has released what it held (false after 10 s).
HMODULE ComponentModule();
HRESULT ComponentCanUnloadNow();
bool ComponentBecomesUnloadable();
// Takes and drops the calling thread's error information, of either form.
void DropErrorInformation();

// An object of the application's own: reference counting, and
// QueryInterface over its interfaces and the agile marker.
template <class... Interfaces>
class AppObject : public Interfaces..., public IAgileObject {
 public:
  AppObject() = default;
  AppObject(const AppObject&) = delete;
  AppObject& operator=(const AppObject&) = delete;
  virtual ~AppObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (id == __uuidof(::IUnknown) || id == __uuidof(IAgileObject)) {
      *object = static_cast<IAgileObject*>(this);
    } else {
      ((*object = *object ? *object : (id == __uuidof(Interfaces) ? static_cast<Interfaces*>(this) : nullptr)), ...);
    }
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG remaining = --references_;
    if (remaining == 0) delete this;
    return remaining;
  }

  // IInspectable, for the inspectable interfaces among them.
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) {
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) {
    *name = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) {
    *level = BaseTrust;
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{1};
};

template <class T, class... Arguments>
ComPtr<T> Make(Arguments&&... arguments) {
  ComPtr<T> made;
  made.Attach(new T(std::forward<Arguments>(arguments)...));
  return made;
}

// A completion handler that records its calls.
template <class Result>
class Completion final : public AppObject<Foundation::IAsyncOperationCompletedHandler<Result>> {
 public:
  Completion() : called_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Completion() override { CloseHandle(called_); }

  HRESULT STDMETHODCALLTYPE Invoke(Foundation::IAsyncOperation<Result>*, AsyncStatus status) override {
    status_ = status;
    thread_ = GetCurrentThreadId();
    ++calls_;
    SetEvent(called_);
    return S_OK;
  }

  // False when no call came within 10 s.
  bool WaitForCall() const { return WaitForSingleObject(called_, 10000) == WAIT_OBJECT_0; }
  int Calls() const { return calls_; }
  AsyncStatus Status() const { return status_; }
  DWORD Thread() const { return thread_; }

 private:
  HANDLE called_;
  std::atomic<int> calls_{0};
  std::atomic<AsyncStatus> status_{Started};
  std::atomic<DWORD> thread_{0};
};

// Assigns a handler, waits for its call and gives the final status.
template <class Result>
AsyncStatus Wait(Foundation::IAsyncOperation<Result>* operation) {
  const auto completion = Make<Completion<Result>>();
  if (FAILED(operation->put_Completed(completion.Get())) || !completion->WaitForCall()) return Started;
  return completion->Status();
}

// The operation's status and error code, through IAsyncInfo.
AsyncStatus StatusOf(IUnknown* operation);
HRESULT ErrorCodeOf(IUnknown* operation);

// A buffer of the application's own. Reading its Length off the creating
// thread waits until Open() (at most 10 s), so that a test can act while the
// component's work is under way.
class GatedBuffer final : public AppObject<Streams::IBuffer, Streams::IBufferByteAccess> {
 public:
  explicit GatedBuffer(Bytes bytes);
  ~GatedBuffer() override;
  void Open() { SetEvent(open_); }
  // Waits until the component reads the Length off the creating thread.
  bool WaitUntilReadOffThread() const { return WaitForSingleObject(read_, 10000) == WAIT_OBJECT_0; }

  HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* value) override;
  HRESULT STDMETHODCALLTYPE get_Length(UINT32* value) override;
  HRESULT STDMETHODCALLTYPE put_Length(UINT32 value) override;
  HRESULT STDMETHODCALLTYPE Buffer(BYTE** value) override;

 private:
  Bytes bytes_;
  const DWORD creator_;
  HANDLE open_;
  HANDLE read_;
};

// A buffer whose bytes cannot be reached: its byte access fails with `code`.
class UnreachableBuffer final : public AppObject<Streams::IBuffer, Streams::IBufferByteAccess> {
 public:
  UnreachableBuffer(UINT32 length, HRESULT code) : length_(length), code_(code) {}
  HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* value) override { return get_Length(value); }
  HRESULT STDMETHODCALLTYPE get_Length(UINT32* value) override {
    *value = length_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Length(UINT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Buffer(BYTE** value) override {
    *value = nullptr;
    return code_;
  }

 private:
  UINT32 length_;
  HRESULT code_;
};

}  // namespace application
