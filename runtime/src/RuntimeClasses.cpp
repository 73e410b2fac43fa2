#include "RuntimeClasses.h"

#include "ombrel/runtime/Activation.h"

namespace ombrel {

com_ptr<IActivationFactory> make_runtime_class_factory(std::u16string_view class_name) {
  if (class_name == class_names::buffer) return make_buffer_factory();
  if (class_name == class_names::data_reader) return make_data_reader_factory();
  if (class_name == class_names::data_writer) return make_data_writer_factory();
  if (class_name == class_names::cryptographic_buffer) return make_cryptographic_buffer_factory();
  return nullptr;
}

}  // namespace ombrel
