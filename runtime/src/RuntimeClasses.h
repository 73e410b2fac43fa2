// The activation factories of the runtime's own classes.
#pragma once

#include "ombrel/runtime/ComPtr.h"
#include "ombrel/runtime/Unknown.h"

namespace ombrel {

com_ptr<IActivationFactory> make_buffer_factory();
com_ptr<IActivationFactory> make_data_reader_factory();
com_ptr<IActivationFactory> make_data_writer_factory();
com_ptr<IActivationFactory> make_cryptographic_buffer_factory();

}  // namespace ombrel
