// Preparing and encrypting: blocking, with a completion function, and into a queue.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "capi/BorrowedBuffer.h"
#include "capi/CallGuard.h"
#include "capi/CompletionHandler.h"
#include "capi/Handles.h"
#include "capi/OutcomeQueue.h"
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
template <class Result, class Start, class Sink>
void StartWithHandler(Start&& start, Sink sink) {
  using Handler = sorvane::capi::CompletionHandler<ombrel::abi_result_t<Result>, Sink>;
  auto handler = ombrel::make_self<Handler>(std::move(sink));
  const ombrel::async_result<Result> operation = start();
  ombrel::check_hresult(operation.abi()->put_Completed(handler.get()));
  handler.detach();
}

using sorvane::capi::FunctionSink;
using sorvane::capi::QueueSink;

// The room for the Base64 text of `size` bytes; none for more bytes than a
// buffer holds, which the component refuses with its own code.
std::size_t TextRoom(std::size_t size) noexcept { return size <= UINT32_MAX ? (size + 2) / 3 * 4 : 0; }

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
    StartWithHandler<bool>([&] { return cipher->sorvane.PrepareAsync(Bytes(table, size)); },
                           FunctionSink(completion, context));
  });
}

extern "C" sorvane_hresult sorvane_encrypt_async(sorvane_cipher* cipher, const void* data, size_t size,
                                                 sorvane_completion completion, void* context) {
  if (!cipher) return Fail(ombrel::hr::pointer, "cipher is null");
  if (!completion) return Fail(ombrel::hr::pointer, "completion is null");
  if (!ValidBytes(data, size)) return Fail(ombrel::hr::pointer, "data is null");
  return Guarded([&] {
    StartWithHandler<ombrel::hstring>([&] { return cipher->sorvane.EncryptAsync(Bytes(data, size)); },
                                      FunctionSink(completion, context));
  });
}

extern "C" sorvane_hresult sorvane_prepare_queued(sorvane_cipher* cipher, const void* table, size_t size,
                                                  sorvane_queue* queue, uint64_t token) {
  if (!cipher) return Fail(ombrel::hr::pointer, "cipher is null");
  if (!queue) return Fail(ombrel::hr::pointer, "queue is null");
  if (!ValidBytes(table, size)) return Fail(ombrel::hr::pointer, "table is null");
  return Guarded([&] {
    StartWithHandler<bool>([&] { return cipher->sorvane.PrepareAsync(Bytes(table, size)); }, QueueSink(*queue, token));
  });
}

extern "C" sorvane_hresult sorvane_encrypt_queued(sorvane_cipher* cipher, const void* data, size_t size,
                                                  sorvane_queue* queue, uint64_t token) {
  if (!cipher) return Fail(ombrel::hr::pointer, "cipher is null");
  if (!queue) return Fail(ombrel::hr::pointer, "queue is null");
  if (!ValidBytes(data, size)) return Fail(ombrel::hr::pointer, "data is null");
  return Guarded([&] {
    StartWithHandler<ombrel::hstring>([&] { return cipher->sorvane.EncryptAsync(Bytes(data, size)); },
                                      QueueSink(*queue, token, TextRoom(size)));
  });
}

extern "C" sorvane_hresult sorvane_queue_create(sorvane_queue** queue) {
  if (!queue) return Fail(ombrel::hr::pointer, "queue is null");
  *queue = nullptr;
  return Guarded([&] { *queue = sorvane_queue::Create(); });
}

extern "C" void sorvane_queue_close(sorvane_queue* queue) {
  if (queue) queue->Release();
}

extern "C" int sorvane_queue_descriptor(const sorvane_queue* queue) { return queue ? queue->Descriptor() : -1; }

extern "C" int sorvane_queue_peek(sorvane_queue* queue, sorvane_outcome* outcome) {
  if (!queue || !outcome) return 0;
  const sorvane::capi::Outcome* oldest = queue->Peek();
  if (!oldest) return 0;
  *outcome = {oldest->token, oldest->code, oldest->text.c_str(), oldest->text.size()};
  return 1;
}

extern "C" void sorvane_queue_pop(sorvane_queue* queue) {
  if (queue) queue->Pop();
}

extern "C" int sorvane_queue_wait_briefly(sorvane_queue* queue) { return queue && queue->WaitBriefly() ? 1 : 0; }

extern "C" size_t sorvane_completions_running(void) { return sorvane::capi::RunningCompletions(); }
