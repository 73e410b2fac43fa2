// Asynchronous operations with a Boolean or String result.
#pragma once

#include <cstdint>
#include <string_view>

#include "ombrel/runtime/Unknown.h"

namespace ombrel {

enum class AsyncStatus : std::int32_t { Started = 0, Completed = 1, Canceled = 2, Error = 3 };

struct IAsyncInfo : IInspectable {
  static constexpr guid iid{0xda58b56a, 0xf48d, 0x592b, {0x8e, 0xe7, 0xab, 0x97, 0x43, 0x72, 0xd8, 0x0e}};
  virtual hresult get_Id(std::uint32_t* id) noexcept = 0;
  virtual hresult get_Status(AsyncStatus* status) noexcept = 0;
  // The code of the exception that ended the operation; ok otherwise.
  virtual hresult get_ErrorCode(hresult* code) noexcept = 0;
  // While Started: the status becomes Canceled. Work under way is not stopped.
  virtual hresult Cancel() noexcept = 0;
  // Drops the completion handler; fails with illegal_state_change until the
  // operation has ended (a cancelled one ends when its work does).
  virtual hresult Close() noexcept = 0;

 protected:
  ~IAsyncInfo() = default;
};

// Identity of the two instantiations: interface ids and the runtime class name
// of their implementation.
template <class Result>
struct async_traits;

template <>
struct async_traits<bool> {
  static constexpr guid operation_iid{0x7da49a53, 0x3a67, 0x5a3a, {0xa9, 0xb2, 0xcd, 0x8b, 0xe3, 0x9c, 0xfd, 0x43}};
  static constexpr guid handler_iid{0x01676235, 0xa6a3, 0x5631, {0xb0, 0x77, 0x11, 0xc3, 0xb6, 0x16, 0xbd, 0x41}};
  static constexpr std::u16string_view operation_name = u"Ombrel.Foundation.IAsyncOperation`1<Boolean>";
};

template <>
struct async_traits<HSTRING> {
  static constexpr guid operation_iid{0xaa5f6f07, 0x0f04, 0x5a43, {0x85, 0xbf, 0xf1, 0x2f, 0x2b, 0x4a, 0x6e, 0x15}};
  static constexpr guid handler_iid{0x8fe37726, 0x741e, 0x57c8, {0xa5, 0xa7, 0x72, 0xdd, 0x6d, 0x64, 0x42, 0x36}};
  static constexpr std::u16string_view operation_name = u"Ombrel.Foundation.IAsyncOperation`1<String>";
};

template <class Result>
struct IAsyncOperation;

template <class Result>
struct IAsyncOperationCompletedHandler : IUnknown {
  static constexpr guid iid = async_traits<Result>::handler_iid;
  virtual hresult Invoke(IAsyncOperation<Result>* operation, AsyncStatus status) noexcept = 0;

 protected:
  ~IAsyncOperationCompletedHandler() = default;
};

template <class Result>
struct IAsyncOperation : IInspectable {
  static constexpr guid iid = async_traits<Result>::operation_iid;
  // One handler per operation; a second assignment fails with
  // illegal_delegate_assignment. Assigned after the end, it is called at once.
  virtual hresult put_Completed(IAsyncOperationCompletedHandler<Result>* handler) noexcept = 0;
  virtual hresult get_Completed(IAsyncOperationCompletedHandler<Result>** handler) noexcept = 0;
  // The result once Completed; the stored failure once Error or Canceled;
  // illegal_method_call while Started.
  virtual hresult GetResults(Result* results) noexcept = 0;

 protected:
  ~IAsyncOperation() = default;
};

}  // namespace ombrel
