/*
 * Gives the base this class's code and a message composed from the detail.
 */
#include "component/EncryptFailedMemoryException.h"

namespace sorvane {

EncryptFailedMemoryException::EncryptFailedMemoryException(const ombrel::hstring& detail) : SorvaneException(Code, ComposeMessage(Prefix, detail)) {}

}  // namespace sorvane
