/* The test table and the reference cipher for the C99 test, from C++. */
#ifndef CAPI_TEST_C_REFERENCE_H
#define CAPI_TEST_C_REFERENCE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The bytes of a table with random encodings (owned by the callee). */
const unsigned char *capi_test_table(size_t *size);
/* 1 when `base64` decodes to the reference LEA-128-CTR ciphertext of `data`. */
int capi_test_matches_reference(const char *base64, const unsigned char *data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
