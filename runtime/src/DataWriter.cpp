#include "BufferObject.h"
#include "RuntimeBytes.h"
#include "RuntimeClasses.h"
#include "ombrel/runtime/Activation.h"
#include "ombrel/runtime/Implements.h"
#include "ombrel/runtime/Streams.h"

namespace ombrel {
namespace {

// Every storage it lets go of, on growing or when it is released, is wiped
// first (runtime_bytes does it): the bytes may be a key or plaintext.
class data_writer final : public implements<data_writer, IDataWriter> {
 public:
  static constexpr std::u16string_view runtime_class_name = class_names::data_writer;

  hresult WriteBytes(std::uint32_t count, const std::uint8_t* bytes) noexcept override {
    if (!bytes) return hr::pointer;
    try {
      written_.append(bytes, count);
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }

  // The written storage becomes the buffer's: nothing is copied.
  hresult DetachBuffer(IBuffer** buffer) noexcept override {
    if (!buffer) return hr::pointer;
    *buffer = nullptr;
    try {
      *buffer = make_self<buffer_object>(std::move(written_)).detach();  // leaves written_ empty
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }

 private:
  runtime_bytes written_;
};

class data_writer_factory final : public implements<data_writer_factory, IActivationFactory> {
 public:
  static constexpr std::u16string_view runtime_class_name = class_names::data_writer;

  hresult ActivateInstance(IInspectable** instance) noexcept override {
    if (!instance) return hr::pointer;
    *instance = nullptr;
    try {
      *instance = make_self<data_writer>().detach();
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }
};

}  // namespace

com_ptr<IActivationFactory> make_data_writer_factory() { return make_self<data_writer_factory>(); }

}  // namespace ombrel
