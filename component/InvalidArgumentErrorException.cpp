/*
 * Joins prefix and detail into the message the base receives with the code.
 */
#include "component/InvalidArgumentErrorException.h"

namespace sorvane {

InvalidArgumentErrorException::InvalidArgumentErrorException(const ombrel::hstring& detail) : SorvaneException(Code, ComposeMessage(Prefix, detail)) {}

}  // namespace sorvane
