// The cipher object: two use cases of one core, and whether a table has been
// taken in. Its operations check what needs no work on the caller's thread
// and do the work as one work item on the process thread pool; every outcome
// reaches the caller through the operation object.
#pragma once

#include <atomic>
#include <memory>

#include "core/IEncryptUseCase.h"
#include "core/ILoadKeyUseCase.h"
#include "core/IUseCaseFactory.h"
#include "ombrel/abi/Ombrel.h"
#include "ombrel/runtime/AsyncOperation.h"
#include "ombrel/runtime/Implements.h"

namespace sorvane {

class SorvaneImpl final : public ombrel::implements<SorvaneImpl, Ombrel::abi::ISorvane> {
 public:
  static constexpr std::u16string_view runtime_class_name = Ombrel::abi::ISorvane::interface_name;

  // Builds a core of its own, so two cipher objects never share a table; it
  // keeps tables, working copies, data and ciphertext in the component's memory.
  SorvaneImpl();
  // Over given use cases (which must reach the same kept table).
  SorvaneImpl(std::shared_ptr<ILoadKeyUseCase> loadKey, std::shared_ptr<IEncryptUseCase> encrypt) noexcept;

  ombrel::hresult PrepareAsync(ombrel::IBuffer* table, ombrel::IAsyncOperation<bool>** result) noexcept override;
  ombrel::hresult EncryptAsync(ombrel::IBuffer* data,
                               ombrel::IAsyncOperation<ombrel::HSTRING>** result) noexcept override;

 private:
  using PrepareOperation = ombrel::async_operation<bool>;
  using EncryptOperation = ombrel::async_operation<ombrel::HSTRING>;

  explicit SorvaneImpl(const std::shared_ptr<IUseCaseFactory>& factory);

  // The work on the pool thread; each ends its operation.
  void Prepare(PrepareOperation& operation, ombrel::IBuffer* table) noexcept;
  void Encrypt(EncryptOperation& operation, ombrel::IBuffer* data) noexcept;

  const std::shared_ptr<ILoadKeyUseCase> loadKeyUseCase;
  const std::shared_ptr<IEncryptUseCase> encryptUseCase;
  // Written (release) on the pool once the core keeps a table; read (acquire)
  // by EncryptAsync, which then finds the table complete.
  std::atomic<bool> prepared{false};
};

}  // namespace sorvane
