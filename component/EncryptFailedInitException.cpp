/*
 * Sets up the base with this class's own code and the prefixed detail.
 */
#include "component/EncryptFailedInitException.h"

namespace sorvane {

EncryptFailedInitException::EncryptFailedInitException(const ombrel::hstring& detail) : SorvaneException(Code, ComposeMessage(Prefix, detail)) {}

}  // namespace sorvane
