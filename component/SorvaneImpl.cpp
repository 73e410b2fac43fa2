#include "component/SorvaneImpl.h"

#include "component/BufferBridge.h"
#include "component/DumpExcludedMemory.h"
#include "component/ErrorTranslation.h"
#include "component/RuntimeString.h"
#include "component/SorvaneException.h"
#include "cipher/SecureWipe.h"
#include "core/EncryptDataSource.h"
#include "core/NativeError.h"
#include "core/UseCaseFactory.h"
#include "ombrel/runtime/ThreadPool.h"

namespace sorvane {
namespace {

// Ends the operation in Error with the failure that `code` reports.
template <class Operation>
void FailWithCode(Operation& operation, ombrel::hresult code) noexcept {
  try {
    ombrel::throw_hresult(code);
  } catch (...) {
    operation.fail(std::current_exception());
  }
}

// Ends the operation as Canceled if a cancel request has come in; otherwise
// queues `work`. A work item that the pool refuses, at once or when it is
// shut down before the item runs, ends the operation in Error.
template <class Operation, class Work>
void StartWork(const ombrel::com_ptr<Operation>& operation, Work&& work) noexcept {
  if (operation->cancel_requested()) {
    operation->complete({});  // keeps Canceled and drops the result
    return;
  }
  const ombrel::hresult queued = ombrel::queue_work_item(
      std::forward<Work>(work), [operation](ombrel::hresult code) noexcept { FailWithCode(*operation, code); });
  if (ombrel::failed(queued)) FailWithCode(*operation, queued);
}

}  // namespace

SorvaneImpl::SorvaneImpl() : SorvaneImpl(std::make_shared<UseCaseFactory>(ComponentMemory())) {}

SorvaneImpl::SorvaneImpl(const std::shared_ptr<IUseCaseFactory>& factory)
    : loadKeyUseCase(factory->CreateLoadKeyUseCase()), encryptUseCase(factory->CreateEncryptUseCase()) {}

SorvaneImpl::SorvaneImpl(std::shared_ptr<ILoadKeyUseCase> loadKey, std::shared_ptr<IEncryptUseCase> encrypt) noexcept
    : loadKeyUseCase(std::move(loadKey)), encryptUseCase(std::move(encrypt)) {}

ombrel::hresult SorvaneImpl::PrepareAsync(ombrel::IBuffer* table, ombrel::IAsyncOperation<bool>** result) noexcept {
  if (!result) return ombrel::hr::pointer;
  *result = nullptr;
  try {
    auto operation = ombrel::make_self<PrepareOperation>();
    operation->attach(ombrel::com_ptr<ombrel::IUnknown>(table));
    // The work holds the cipher object until it has ended the operation.
    StartWork(operation, [self = ombrel::com_ptr<SorvaneImpl>(this), operation,
                           buffer = ombrel::com_ptr<ombrel::IBuffer>(table)] {
      self->Prepare(*operation, buffer.get());
    });
    *result = operation.detach();
    return ombrel::hr::ok;
  } catch (...) {
    return ombrel::to_hresult();
  }
}

ombrel::hresult SorvaneImpl::EncryptAsync(ombrel::IBuffer* data,
                                          ombrel::IAsyncOperation<ombrel::HSTRING>** result) noexcept {
  if (!result) return ombrel::hr::pointer;
  *result = nullptr;
  try {
    auto operation = ombrel::make_self<EncryptOperation>();
    operation->attach(ombrel::com_ptr<ombrel::IUnknown>(data));
    try {
      if (!prepared.load(std::memory_order_acquire)) throw NotPreparedException();
      if (!data) throw InvalidArgumentErrorException(RuntimeStringFromText(u"buffer is null"));
      std::uint32_t length = 0;
      ombrel::check_hresult(data->get_Length(&length));
      if (length == 0) throw InvalidArgumentErrorException(RuntimeStringFromText(u"data is empty"));
      StartWork(operation, [self = ombrel::com_ptr<SorvaneImpl>(this), operation,
                             buffer = ombrel::com_ptr<ombrel::IBuffer>(data)] {
        self->Encrypt(*operation, buffer.get());
      });
    } catch (...) {
      operation->fail(std::current_exception());
    }
    *result = operation.detach();
    return ombrel::hr::ok;
  } catch (...) {
    return ombrel::to_hresult();
  }
}

void SorvaneImpl::Prepare(PrepareOperation& operation, ombrel::IBuffer* table) noexcept {
  try {
    if (!table) throw InvalidArgumentErrorException(RuntimeStringFromText(u"buffer is null"));
    std::uint32_t length = 0;
    ombrel::check_hresult(table->get_Length(&length));
    if (length == 0) throw InvalidArgumentErrorException(RuntimeStringFromText(u"buffer is empty"));
    try {
      ByteVector bytes = BufferToBytes(table, ComponentMemory());
      const ScopedWipe wipe(bytes);
      loadKeyUseCase->Execute(bytes);
      prepared.store(true, std::memory_order_release);
    } catch (const NativeError&) {
      ThrowTranslatedPrepareError();
    }
    operation.complete(true);
  } catch (...) {
    operation.fail(std::current_exception());
  }
}

void SorvaneImpl::Encrypt(EncryptOperation& operation, ombrel::IBuffer* data) noexcept {
  try {
    ombrel::hstring text;
    try {
      // Data the core would refuse for its length is refused, with the core's
      // own error, before it is copied.
      std::uint32_t length = 0;
      ombrel::check_hresult(data->get_Length(&length));
      EncryptDataSource::CheckDataLength(length);
      // Each copy is released as soon as the next one is made, so that no
      // more than two of them are alive at once.
      ombrel::com_ptr<ombrel::IBuffer> buffer;
      {
        ByteVector ciphertext;
        {
          ByteVector bytes = BufferToBytes(data, ComponentMemory());
          const ScopedWipe wipe(bytes);  // the plaintext
          ciphertext = encryptUseCase->Execute(bytes);
        }
        buffer = BytesToBuffer(ciphertext);
      }
      text = BufferToBase64String(buffer.get());
    } catch (const NativeError&) {
      ThrowTranslatedEncryptError();
    }
    operation.complete(std::move(text));
  } catch (...) {
    operation.fail(std::current_exception());
  }
}

}  // namespace sorvane
