/*
 * Hands the base the class's code and its prefix joined to the detail.
 */
#include "component/EncryptFailedException.h"

namespace sorvane {

EncryptFailedException::EncryptFailedException(const ombrel::hstring& detail) : SorvaneException(Code, ComposeMessage(Prefix, detail)) {}

}  // namespace sorvane
