// hresult_error carries a failure across ABI methods: to_hresult() turns the
// exception in flight into a code (and the thread's error information) at an
// ABI exit, check_hresult() turns a code back into an exception at a call site.
// It is a std::exception whose what() is the code and the message in UTF-8,
// "0x80040203 Failed to load table: ...", so that `catch (const std::exception&)`
// and an uncaught one's report show both.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "ombrel/runtime/ComPtr.h"
#include "ombrel/runtime/ErrorInfo.h"
#include "ombrel/runtime/HString.h"
#include "ombrel/runtime/Utf.h"

namespace ombrel {

struct take_thread_error_info_t {};
inline constexpr take_thread_error_info_t take_thread_error_info{};

class hresult_error : public std::exception {
 public:
  // Originates the error: the constructing thread's current error information
  // becomes a new record of `code` and `message`.
  explicit hresult_error(hresult code, const hstring& message = {}) : code_(code) {
    if (failed(originate_error(code, message.get(), info_.put()))) throw std::bad_alloc();
    what_ = describe(code, message);
  }
  // Adopts the calling thread's current error information when it records
  // `code`; otherwise the error carries `code` with no message.
  hresult_error(hresult code, take_thread_error_info_t) : code_(code) {
    com_ptr<IRestrictedErrorInfo> current;
    take_error_info(current.put());
    if (current && error_info_code(current.get()) == code) {
      info_ = std::move(current);
    } else if (failed(create_error_info(code, nullptr, info_.put()))) {
      throw std::bad_alloc();
    }
    what_ = describe(code, message());
  }

  hresult code() const noexcept { return code_; }
  hstring message() const noexcept { return info_ ? error_info_message(info_.get()) : hstring(); }
  IRestrictedErrorInfo* error_info() const noexcept { return info_.get(); }
  // "0x" and the code's eight hex digits, then a blank and the message when there is one.
  const char* what() const noexcept override { return what_->c_str(); }

 private:
  static std::shared_ptr<const std::string> describe(hresult code, const hstring& message) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) text += digits[(static_cast<std::uint32_t>(code) >> shift) & 15u];
    if (!message.empty()) text += ' ' + to_string(message.view());
    return std::make_shared<const std::string>(std::move(text));
  }

  hresult code_;
  com_ptr<IRestrictedErrorInfo> info_;         // shared by copies
  std::shared_ptr<const std::string> what_;  // shared by copies
};

// The code that an exception stands for, without touching error information.
inline hresult hresult_of(const std::exception_ptr& error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const hresult_error& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return hr::out_of_memory;
  } catch (const std::invalid_argument&) {
    return hr::invalid_argument;
  } catch (const std::out_of_range&) {
    return hr::bounds;
  } catch (...) {
    return hr::fail;
  }
}

// Call inside a catch block at an ABI exit. Returns the code of the exception
// in flight and makes its message the thread's current error information.
inline hresult to_hresult() noexcept {
  try {
    try {
      throw;
    } catch (const hresult_error& e) {
      set_error_info(e.error_info());
      return e.code();
    } catch (const std::bad_alloc&) {
      set_error_info(nullptr);
      return hr::out_of_memory;
    } catch (const std::invalid_argument& e) {
      return hresult_error(hr::invalid_argument, to_hstring(e.what())).code();
    } catch (const std::out_of_range& e) {
      return hresult_error(hr::bounds, to_hstring(e.what())).code();
    } catch (const std::exception& e) {
      return hresult_error(hr::fail, to_hstring(e.what())).code();
    } catch (...) {
      return hresult_error(hr::fail).code();
    }
  } catch (...) {  // no memory left to record the message
    set_error_info(nullptr);
    return hr::out_of_memory;
  }
}

[[noreturn]] inline void throw_hresult(hresult code) {
  if (code == hr::out_of_memory) throw std::bad_alloc();
  throw hresult_error(code, take_thread_error_info);
}

// Throws the failure that `code` reports, with the message that the callee
// recorded on this thread.
inline void check_hresult(hresult code) {
  if (failed(code)) throw_hresult(code);
}

}  // namespace ombrel
