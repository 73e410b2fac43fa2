/* The key holder's library (libsorvane-keyholder.so), C interface: make keys
 * and cipher tables, verify a table against its key, and decrypt what the
 * component encrypted, with plain LEA-128-CTR.
 *
 *   uint8_t key[16], counter[16] = {0};
 *   uint8_t *table, *plaintext;
 *   size_t table_size, plaintext_size;
 *   sorvane_keyholder_result r;
 *   if ((r = sorvane_keyholder_make_key(key)) != SORVANE_KEYHOLDER_OK ||
 *       (r = sorvane_keyholder_make_table(key, counter, &table, &table_size)) != SORVANE_KEYHOLDER_OK)
 *     fprintf(stderr, "%s: %s\n", sorvane_keyholder_result_name(r), sorvane_keyholder_last_message());
 *   ... the application encrypts under the table, giving Base64 text ...
 *   r = sorvane_keyholder_decrypt_with_table(key, table, table_size, text, strlen(text),
 *                                            &plaintext, &plaintext_size);
 *   sorvane_keyholder_free(plaintext);
 *   sorvane_keyholder_free(table);
 *
 * Every call returns SORVANE_KEYHOLDER_OK (0) or a negative result named
 * below, and sorvane_keyholder_last_message() then says what is wrong (never
 * with key or table bytes). On failure, outputs are left null and 0. No call
 * throws.
 *
 * Secrets. A key is 16 bytes the caller owns and wipes. Tables and plaintext
 * that the library returns are its allocations: sorvane_keyholder_free wipes
 * and frees them. Every copy the library makes is wiped before it is freed.
 * A table is as secret as its key: whoever holds it has the key.
 *
 * Threads: every call may come from any thread at once; one decryptor belongs
 * to one thread at a time. */
#ifndef SORVANE_KEYHOLDER_H
#define SORVANE_KEYHOLDER_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define SORVANE_KEYHOLDER_C_API __attribute__((visibility("default")))
#else
#define SORVANE_KEYHOLDER_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum sorvane_keyholder_result {
  SORVANE_KEYHOLDER_OK = 0,
  SORVANE_KEYHOLDER_E_ARGUMENT = -1,      /* a required pointer is null */
  SORVANE_KEYHOLDER_E_OUT_OF_MEMORY = -2, /* memory ran out */
  SORVANE_KEYHOLDER_E_RANDOM_SOURCE = -3, /* the system's secure random source failed */
  SORVANE_KEYHOLDER_E_TABLE_MAKING = -4,  /* a table just made failed the maker's own check */
  SORVANE_KEYHOLDER_E_NOT_A_TABLE = -5,   /* too short or long, or no signature for its length */
  SORVANE_KEYHOLDER_E_WRONG_KEY = -6,     /* the table does not compute LEA-128-CTR under the key */
  SORVANE_KEYHOLDER_E_BASE64 = -7,        /* the text is not canonical Base64 */
  SORVANE_KEYHOLDER_E_STATE = -8,         /* a decryptor used after it failed */
  SORVANE_KEYHOLDER_E_FAIL = -9           /* a failure that has no result of its own */
} sorvane_keyholder_result;

/* The name of `result` as this header spells it, e.g.
 * "SORVANE_KEYHOLDER_E_WRONG_KEY"; "unknown" for any other value. Static:
 * never null, never to be freed. */
SORVANE_KEYHOLDER_C_API const char *sorvane_keyholder_result_name(sorvane_keyholder_result result);

/* The message of the last call made on this thread: what is wrong after a
 * failure, "" after a success. Valid until the next call on this thread. */
SORVANE_KEYHOLDER_C_API const char *sorvane_keyholder_last_message(void);

/* The version of this library, e.g. "0.1.0": static, never null. */
SORVANE_KEYHOLDER_C_API const char *sorvane_keyholder_version(void);

/* Wipes and frees bytes that this library returned; null is allowed. */
SORVANE_KEYHOLDER_C_API void sorvane_keyholder_free(void *bytes);

/* A new key: 16 bytes from the system's secure random source into `key`. */
SORVANE_KEYHOLDER_C_API sorvane_keyholder_result sorvane_keyholder_make_key(uint8_t key[16]);

/* A cipher table for `key` from the initial counter `counter` (16 bytes, a
 * big-endian 128-bit number), with random nibble encodings, checked by the
 * maker: `*table` (free it with sorvane_keyholder_free) of `*size` bytes. */
SORVANE_KEYHOLDER_C_API sorvane_keyholder_result sorvane_keyholder_make_table(const uint8_t key[16],
                                                                            const uint8_t counter[16],
                                                                            uint8_t **table, size_t *size);

/* Checks that the table is one the component accepts and that it computes
 * LEA-128-CTR under `key` (through this library's copy of the component's
 * cipher, on each of its paths, from its own counter and 4096 random ones;
 * about 25 ms), and gives its initial counter in `counter`.
 * SORVANE_KEYHOLDER_E_NOT_A_TABLE or SORVANE_KEYHOLDER_E_WRONG_KEY otherwise. */
SORVANE_KEYHOLDER_C_API sorvane_keyholder_result sorvane_keyholder_verify(const uint8_t key[16], const void *table,
                                                                        size_t table_size, uint8_t counter[16]);

/* Decrypts `length` characters of Base64 text (RFC 4648, CR and LF ignored)
 * by LEA-128-CTR under `key` from `counter`: `*plaintext` (free it with
 * sorvane_keyholder_free; non-null even when empty) of `*size` bytes. */
SORVANE_KEYHOLDER_C_API sorvane_keyholder_result sorvane_keyholder_decrypt(const uint8_t key[16],
                                                                         const uint8_t counter[16],
                                                                         const char *text, size_t length,
                                                                         uint8_t **plaintext, size_t *size);

/* The same from the table the text was encrypted under: its initial counter,
 * once sorvane_keyholder_verify passes it (a wrong key is an error, not garbage). */
SORVANE_KEYHOLDER_C_API sorvane_keyholder_result sorvane_keyholder_decrypt_with_table(
    const uint8_t key[16], const void *table, size_t table_size, const char *text, size_t length,
    uint8_t **plaintext, size_t *size);

/* Plain LEA-128-CTR of `size` bytes from `data` into `out` (which may be
 * `data`): decrypts a ciphertext and, being its own inverse, encrypts. */
SORVANE_KEYHOLDER_C_API sorvane_keyholder_result sorvane_keyholder_decrypt_bytes(const uint8_t key[16],
                                                                               const uint8_t counter[16],
                                                                               const void *data, size_t size,
                                                                               void *out);
SORVANE_KEYHOLDER_C_API sorvane_keyholder_result sorvane_keyholder_decrypt_bytes_with_table(
    const uint8_t key[16], const void *table, size_t table_size, const void *data, size_t size, void *out);

/* Decryption of a long Base64 text in pieces of any length, in memory
 * bounded by the piece. The bytes that an update gives are the plaintext's
 * only once sorvane_keyholder_decryptor_finish has succeeded: a fault found
 * later makes all of them worthless. After a failure a decryptor takes no
 * more text (SORVANE_KEYHOLDER_E_STATE). */
typedef struct sorvane_keyholder_decryptor sorvane_keyholder_decryptor;

/* At most the bytes that an update writes for a piece of `length` characters. */
#define SORVANE_KEYHOLDER_MAX_OUTPUT(length) ((length) / 4 * 3 + 3)

SORVANE_KEYHOLDER_C_API sorvane_keyholder_result sorvane_keyholder_decryptor_new(const uint8_t key[16],
                                                                               const uint8_t counter[16],
                                                                               sorvane_keyholder_decryptor **decryptor);
/* Verifies the table first, as sorvane_keyholder_verify does. */
SORVANE_KEYHOLDER_C_API sorvane_keyholder_result sorvane_keyholder_decryptor_new_with_table(
    const uint8_t key[16], const void *table, size_t table_size, sorvane_keyholder_decryptor **decryptor);
/* Decodes and decrypts the next `length` characters into `out`, which has
 * room for SORVANE_KEYHOLDER_MAX_OUTPUT(length) bytes; `*written` bytes. */
SORVANE_KEYHOLDER_C_API sorvane_keyholder_result sorvane_keyholder_decryptor_update(
    sorvane_keyholder_decryptor *decryptor, const char *text, size_t length, void *out, size_t *written);
/* The text has ended: SORVANE_KEYHOLDER_E_BASE64 if it is not whole and sound. */
SORVANE_KEYHOLDER_C_API sorvane_keyholder_result sorvane_keyholder_decryptor_finish(
    sorvane_keyholder_decryptor *decryptor);
/* Wipes and frees the decryptor; null is allowed. */
SORVANE_KEYHOLDER_C_API void sorvane_keyholder_decryptor_free(sorvane_keyholder_decryptor *decryptor);

#ifdef __cplusplus
}
#endif

#endif /* SORVANE_KEYHOLDER_H */
