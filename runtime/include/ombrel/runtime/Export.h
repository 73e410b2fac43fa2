// Marks the runtime's own API as visible from libombrel-runtime.so; everything
// else in the library stays hidden.
#pragma once

#if defined(OMBREL_RUNTIME_BUILDING)
#define OMBREL_RUNTIME_API __attribute__((visibility("default")))
#else
#define OMBREL_RUNTIME_API
#endif

// Gives each shared library its own copy of an inline entity (its object count).
#define OMBREL_MODULE_LOCAL __attribute__((visibility("hidden")))
