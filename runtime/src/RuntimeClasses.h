// The activation factories of the runtime's own classes.
#pragma once

#include <string_view>

#include "ombrel/runtime/ComPtr.h"
#include "ombrel/runtime/Unknown.h"

namespace ombrel {

com_ptr<IActivationFactory> make_buffer_factory();
com_ptr<IActivationFactory> make_data_reader_factory();
com_ptr<IActivationFactory> make_data_writer_factory();
com_ptr<IActivationFactory> make_cryptographic_buffer_factory();

// A new factory of the class named `class_name` (exactly); null for a name
// that is none of the runtime's classes.
com_ptr<IActivationFactory> make_runtime_class_factory(std::u16string_view class_name);

}  // namespace ombrel
