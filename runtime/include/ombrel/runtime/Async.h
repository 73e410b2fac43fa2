// Asynchronous operations with a Boolean or String result (and the UInt32
// instance that the stream classes' tables name).
#pragma once

#include <cstdint>
#include <string_view>

#include "ombrel/runtime/Unknown.h"

namespace ombrel {

enum class AsyncStatus : std::int32_t { Started = 0, Completed = 1, Canceled = 2, Error = 3 };

struct IAsyncInfo : IInspectable {
  static constexpr guid iid{0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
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

// The generic interfaces that the instances below are made from: an instance's
// identifier is the SHA-1 name-based identifier of
// "pinterface({generic};element)" in the namespace of parameterised types.
inline constexpr guid async_operation_generic_iid{
    0x9fc2b0bb, 0xe446, 0x44e2, {0xaa, 0x61, 0x9c, 0xab, 0x8f, 0x63, 0x6a, 0xf2}};
inline constexpr guid async_operation_completed_handler_generic_iid{
    0xfcdcf02c, 0xe5d8, 0x4478, {0x91, 0x5a, 0x4d, 0x90, 0xb7, 0x4b, 0x83, 0xa5}};
inline constexpr guid parameterized_interface_namespace{
    0x11f47ad5, 0x7b73, 0x42c0, {0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee}};

// Identity of the two instantiations: the element's signature, interface ids
// and the runtime class name of their implementation.
template <class Result>
struct async_traits;

template <>
struct async_traits<bool> {
  static constexpr std::string_view signature = "b1";
  static constexpr guid operation_iid{0xcdb5efb3, 0x5788, 0x509d, {0x9b, 0xe1, 0x71, 0xcc, 0xb8, 0xa3, 0x36, 0x2a}};
  static constexpr guid handler_iid{0xc1d3d1a2, 0xae17, 0x5a5f, {0xb5, 0xa2, 0xbd, 0xcc, 0x88, 0x44, 0x88, 0x9a}};
  static constexpr std::u16string_view operation_name = u"Windows.Foundation.IAsyncOperation`1<Boolean>";
};

template <>
struct async_traits<HSTRING> {
  static constexpr std::string_view signature = "string";
  static constexpr guid operation_iid{0x3e1fe603, 0xf897, 0x5263, {0xb3, 0x28, 0x08, 0x06, 0x42, 0x6b, 0x8a, 0x79}};
  static constexpr guid handler_iid{0xb79a741f, 0x7fb5, 0x50ae, {0x9e, 0x99, 0x91, 0x12, 0x01, 0xec, 0x3d, 0x41}};
  static constexpr std::u16string_view operation_name = u"Windows.Foundation.IAsyncOperation`1<String>";
};

// The count operations of the stream classes, which the runtime does not offer.
template <>
struct async_traits<std::uint32_t> {
  static constexpr std::string_view signature = "u4";
  static constexpr guid operation_iid{0xef60385f, 0xbe78, 0x584b, {0xaa, 0xef, 0x78, 0x29, 0xad, 0xa2, 0xb0, 0xde}};
  static constexpr guid handler_iid{0x9343b6e7, 0xe3d2, 0x5e4a, {0xab, 0x2d, 0x2b, 0xce, 0x49, 0x19, 0xa6, 0xa4}};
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
