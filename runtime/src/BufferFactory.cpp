/*
 * Makes buffers of a capacity the caller names, through a factory that activation by class name
 * can hand out.
 */
#include "BufferObject.h"
#include "RuntimeClasses.h"

namespace ombrel {
namespace {

class buffer_factory final : public implements<buffer_factory, IActivationFactory, IBufferFactory> {
 public:
  static constexpr std::u16string_view runtime_class_name = buffer_object::runtime_class_name;

  hresult ActivateInstance(IInspectable** instance) noexcept override {
    if (instance) *instance = nullptr;
    return hr::not_implemented;  // a buffer needs its capacity
  }

  hresult Create(std::uint32_t capacity, IBuffer** buffer) noexcept override {
    if (!buffer) return hr::pointer;
    *buffer = nullptr;
    // Allocating the storage can throw, which must not leave a noexcept method. The output is
    // assigned after construction, so it stays null on failure.
    try {
      *buffer = make_self<buffer_object>(capacity).detach();
      return hr::ok;
    } catch (...) {
      return to_hresult();
    }
  }
};

}  // namespace

com_ptr<IActivationFactory> make_buffer_factory() { return make_self<buffer_factory>(); }

}  // namespace ombrel
