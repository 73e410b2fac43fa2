// Marks the runtime's own API as visible from libombrel-runtime.so; everything
// else in the library stays hidden. On Windows the runtime is a static
// library of each module, and every module has its own inline entities.
#pragma once

#if defined(_WIN32)
#define OMBREL_RUNTIME_API
#define OMBREL_MODULE_LOCAL
#elif defined(OMBREL_RUNTIME_BUILDING)
#define OMBREL_RUNTIME_API __attribute__((visibility("default")))
#define OMBREL_MODULE_LOCAL __attribute__((visibility("hidden")))
#else
#define OMBREL_RUNTIME_API
// Gives each shared library its own copy of an inline entity (its object count).
#define OMBREL_MODULE_LOCAL __attribute__((visibility("hidden")))
#endif
