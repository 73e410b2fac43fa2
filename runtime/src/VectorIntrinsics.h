// The x86 vector intrinsics, for the runtime's files that pick a vector path
// at run time.
#pragma once

#if defined(__x86_64__)
// g++ 12's AVX-512 headers make their "undefined" vectors by self-initialising
// them, which its own uninitialised-use check reports wherever they inline.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif
