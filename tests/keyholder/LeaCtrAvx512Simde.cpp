// The AVX-512 path's source built a second time, for the tests only, against
// SIMDe's portable versions of its instructions and into namespace
// avx512_simde, so that the tests run its code on every processor.
#define SORVANE_LEA_SIMDE
#include "keyholder/LeaCtrAvx512.cpp"
