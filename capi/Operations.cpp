// Preparing and encrypting, blocking and with a completion function.
#include <cstdlib>
#include <cstring>
#include <new>

#include "capi/BorrowedBuffer.h"
#include "capi/CallGuard.h"
#include "capi/CompletionHandler.h"
#include "capi/Handles.h"
#include "capi/RunningCompletions.h"
#include "capi/Utf8Text.h"
#include "sorvane/sorvane.h"

using sorvane::capi::Bytes;
using sorvane::capi::Fail;
using sorvane::capi::Guarded;
using sorvane::capi::ValidBytes;

namespace {

// Makes the handler first, so that no operation starts without one, then
// starts the operation and assigns the handler to it. Once assigned, the
// handler's call drops this reference (it may have done so already), so that
// the thread that calls it frees it.
template <class Result, class Start>
void StartWithCompletion(Start&& start, sorvane_completion completion, void* context) {
  using Handler = sorvane::capi::CompletionHandler<ombrel::abi_result_t<Result>>;
  auto handler = ombrel::make_self<Handler>(completion, context);
  const ombrel::async_result<Result> operation = start();
  ombrel::check_hresult(operation.abi()->put_Completed(handler.get()));
  handler.detach();
}

}  // namespace

extern "C" sorvane_hresult sorvane_prepare(sorvane_cipher* cipher, const void* table, size_t size) {
  if (!cipher) return Fail(ombrel::hr::pointer, "cipher is null");
  if (!ValidBytes(table, size)) return Fail(ombrel::hr::pointer, "table is null");
  return Guarded([&] {
    ombrel::blocking_wait<bool> wait;  // made first: once the work has started, nothing fails before its end
    wait.get(cipher->sorvane.PrepareAsync(Bytes(table, size)));
  });
}

extern "C" sorvane_hresult sorvane_encrypt(sorvane_cipher* cipher, const void* data, size_t size, char** text,
                                           size_t* length) {
  if (!text) return Fail(ombrel::hr::pointer, "text is null");
  *text = nullptr;
  if (length) *length = 0;
  if (!cipher) return Fail(ombrel::hr::pointer, "cipher is null");
  if (!ValidBytes(data, size)) return Fail(ombrel::hr::pointer, "data is null");
  return Guarded([&] {
    // The component reads the caller's bytes in place, so the call returns only after the operation's end:
    // everything the wait needs is made before the work starts, and nothing between its start and its end fails.
    ombrel::blocking_wait<ombrel::hstring> wait;
    const sorvane::capi::BorrowedData borrowed(Bytes(data, size));
    const ombrel::hstring result = wait.get(cipher->sorvane.EncryptAsync(borrowed.get()));
    std::size_t count = 0;
    *text = sorvane::capi::MallocUtf8(result.view(), count);
    if (length) *length = count;
  });
}

extern "C" void sorvane_text_free(char* text) { std::free(text); }

extern "C" sorvane_hresult sorvane_prepare_async(sorvane_cipher* cipher, const void* table, size_t size,
                                                 sorvane_completion completion, void* context) {
  if (!cipher) return Fail(ombrel::hr::pointer, "cipher is null");
  if (!completion) return Fail(ombrel::hr::pointer, "completion is null");
  if (!ValidBytes(table, size)) return Fail(ombrel::hr::pointer, "table is null");
  return Guarded([&] {
    StartWithCompletion<bool>([&] { return cipher->sorvane.PrepareAsync(Bytes(table, size)); }, completion, context);
  });
}

extern "C" sorvane_hresult sorvane_encrypt_async(sorvane_cipher* cipher, const void* data, size_t size,
                                                 sorvane_completion completion, void* context) {
  if (!cipher) return Fail(ombrel::hr::pointer, "cipher is null");
  if (!completion) return Fail(ombrel::hr::pointer, "completion is null");
  if (!ValidBytes(data, size)) return Fail(ombrel::hr::pointer, "data is null");
  return Guarded([&] {
    StartWithCompletion<ombrel::hstring>([&] { return cipher->sorvane.EncryptAsync(Bytes(data, size)); }, completion,
                                         context);
  });
}

extern "C" size_t sorvane_completions_running(void) { return sorvane::capi::RunningCompletions(); }
