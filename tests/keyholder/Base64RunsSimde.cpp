// The AVX-512 Base64 runs built a second time, for the tests only, against
// SIMDe and into namespace avx512_simde, so that they run on every processor.
#define SORVANE_BASE64_SIMDE
#include "keyholder/Base64RunsAvx512.cpp"
