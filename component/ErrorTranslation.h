// The two translation tables: a core error raised inside an operation's
// scope becomes the component's runtime exception, with the core's message as
// its detail. Call only from within a handler of `const NativeError&`.
#pragma once

namespace sorvane {

[[noreturn]] void ThrowTranslatedPrepareError();
[[noreturn]] void ThrowTranslatedEncryptError();

}  // namespace sorvane
