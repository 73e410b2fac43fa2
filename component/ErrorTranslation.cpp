/*
 * Rethrows the exception being handled and catches it again by type, which picks the runtime
 * exception to throw in its place. Handlers are tried in order, so the specific types must stand
 * before NativeError, which takes the core errors that are left. An exception of another type
 * passes through unchanged.
 */
#include "component/ErrorTranslation.h"

#include "component/RuntimeString.h"
#include "component/SorvaneException.h"
#include "core/NativeError.h"

namespace sorvane {

void ThrowTranslatedPrepareError() {
  try {
    // A bare throw needs an exception in flight; without one it calls std::terminate.
    throw;
  } catch (const NativeInvalidArgumentError& error) {
    throw InvalidArgumentErrorException(Utf8ToRuntimeString(error.what()));
  } catch (const NativeTableReadError& error) {
    throw KeyLoadFailedException(Utf8ToRuntimeString(error.what()));
  } catch (const NativeError& error) {
    throw KeyLoadFailedException(Utf8ToRuntimeString(error.what()));
  }
}

void ThrowTranslatedEncryptError() {
  try {
    throw;
  } catch (const NativeInvalidArgumentError& error) {
    throw InvalidArgumentErrorException(Utf8ToRuntimeString(error.what()));
  } catch (const NativeEncryptMemoryError& error) {
    throw EncryptFailedMemoryException(Utf8ToRuntimeString(error.what()));
  } catch (const NativeEncryptInitError& error) {
    throw EncryptFailedInitException(Utf8ToRuntimeString(error.what()));
  } catch (const NativeEncryptError& error) {
    throw EncryptFailedException(Utf8ToRuntimeString(error.what()));
  } catch (const NativeError& error) {
    throw EncryptFailedException(Utf8ToRuntimeString(error.what()));
  }
}

}  // namespace sorvane
