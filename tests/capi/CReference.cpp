/*
 * Lets C code use the C++ test helpers through functions with C linkage.
 */
#include "CReference.h"

#include <exception>

#include "Support.h"

extern "C" const unsigned char* capi_test_table(size_t* size) {
  *size = capi_test::TestTable().size();
  return capi_test::TestTable().data();
}

extern "C" int capi_test_matches_reference(const char* base64, const unsigned char* data, size_t size) {
  // An exception must not pass into a C caller, so one thrown while decoding or encrypting counts
  // as a mismatch.
  try {
    const capi_test::Bytes bytes(data, data + size);
    return capi_test::DecodeBase64(base64) == capi_test::ReferenceCiphertext(bytes) ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}
