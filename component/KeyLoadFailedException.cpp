/*
 * Forwards the class's code and the composed message to the base.
 */
#include "component/KeyLoadFailedException.h"

namespace sorvane {

KeyLoadFailedException::KeyLoadFailedException(const ombrel::hstring& detail) : SorvaneException(Code, ComposeMessage(Prefix, detail)) {}

}  // namespace sorvane
