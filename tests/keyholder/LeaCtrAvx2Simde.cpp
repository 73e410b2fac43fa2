// The AVX2 path's source built a second time, for the tests only, against
// SIMDe's portable versions of its instructions and into namespace
// avx2_simde, so that the tests run its code on every processor.
#define SORVANE_LEA_SIMDE
#include "keyholder/LeaCtrAvx2.cpp"
