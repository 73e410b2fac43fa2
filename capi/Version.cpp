// The version of the C interface, the package's version.
#include "sorvane/sorvane.h"

extern "C" const char* sorvane_version(void) { return SORVANE_VERSION; }
