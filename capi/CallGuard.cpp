/*
 * Keeps one message per thread and turns the exception in flight into an HRESULT plus that
 * message, so a C caller gets the code as the return value and reads the text afterwards on the
 * same thread.
 */
#include "capi/CallGuard.h"

#include <exception>
#include <new>
#include <stdexcept>

#include "ombrel/runtime/HResultError.h"
#include "ombrel/runtime/Utf.h"

namespace sorvane::capi {
namespace {

thread_local std::string lastMessage;

}  // namespace

void SetLastMessage(const char* message, std::size_t length) noexcept {
  try {
    lastMessage.assign(message, length);
  } catch (...) {
    lastMessage.clear();
  }
}

const char* LastMessage() noexcept { return lastMessage.c_str(); }

ombrel::hresult Fail(ombrel::hresult code, const char* message) noexcept {
  SetLastMessage(message, std::char_traits<char>::length(message));
  return code;
}

ombrel::hresult FailWithCurrentException() noexcept {
  try {
    throw;
  } catch (const ombrel::hresult_error& e) {
    // Converting the text can itself throw, for instance when memory runs out; the inner handler
    // then gives up only the message, and the error's own code is still returned.
    try {
      const std::string message = ombrel::to_string(e.message().view());
      SetLastMessage(message.data(), message.size());
    } catch (...) {
      SetLastMessage("", 0);
    }
    return e.code();
  } catch (const std::bad_alloc&) {
    return Fail(ombrel::hr::out_of_memory, "");
  } catch (const std::exception& e) {
    return Fail(ombrel::hresult_of(std::current_exception()), e.what());
  } catch (...) {
    return Fail(ombrel::hr::fail, "");
  }
}

}  // namespace sorvane::capi
