/*
 * Passes a fixed message to the base, since no detail exists.
 */
#include "component/NotPreparedException.h"

namespace sorvane {

NotPreparedException::NotPreparedException() : SorvaneException(Code, ombrel::hstring(Message)) {}

}  // namespace sorvane
