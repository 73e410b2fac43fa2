/* The C header as a C99 program sees it (-std=c99 -pedantic, warnings as
 * errors): a key, a table, its verification, and bytes through the library. */
#include <stdio.h>
#include <string.h>

#include "sorvane/keyholder.h"

int main(void) {
  uint8_t key[16], counter[16] = {0}, found[16];
  uint8_t *table = NULL;
  size_t size = 0;
  const char message[] = "C99";
  uint8_t sealed[3], opened[3];
  sorvane_keyholder_result r = sorvane_keyholder_make_key(key);
  if (r == SORVANE_KEYHOLDER_OK) r = sorvane_keyholder_make_table(key, counter, &table, &size);
  if (r == SORVANE_KEYHOLDER_OK) r = sorvane_keyholder_verify(key, table, size, found);
  if (r == SORVANE_KEYHOLDER_OK) r = sorvane_keyholder_decrypt_bytes(key, counter, message, 3, sealed);
  if (r == SORVANE_KEYHOLDER_OK) r = sorvane_keyholder_decrypt_bytes(key, found, sealed, 3, opened);
  sorvane_keyholder_free(table);
  if (r != SORVANE_KEYHOLDER_OK) {
    fprintf(stderr, "%s: %s\n", sorvane_keyholder_result_name(r), sorvane_keyholder_last_message());
    return 1;
  }
  return memcmp(opened, message, 3) == 0 ? 0 : 1;
}
