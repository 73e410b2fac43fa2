/* The C interface from C99: the header compiles pedantically, and a cipher
 * prepared and used both ways gives the reference ciphertext and the
 * component's own failures, with their names; the library's version. */
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "CReference.h"
#include "sorvane/sorvane.h"

/* CHECK adds to this and carries on, so one run reports every failed check it reaches; main turns
   the total into the exit status. */
static int failures = 0;

#define CHECK(condition)                                                \
  do {                                                                  \
    if (!(condition)) {                                                 \
      fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                       \
    }                                                                   \
  } while (0)

/* Carries one completion from the callback to the waiting main thread. The lock guards the fields
   below it, and `calls` doubles as the condition waited for, so a waiter serves one operation and
   must be initialised before that operation starts. */
struct waiter {
  pthread_mutex_t lock;
  pthread_cond_t ended;
  int calls;
  sorvane_hresult result;
  char text[1024];
};

static void waiter_init(struct waiter *w) {
  pthread_mutex_init(&w->lock, NULL);
  pthread_cond_init(&w->ended, NULL);
  w->calls = 0;
  w->result = 0;
  w->text[0] = '\0';
}

static void on_completed(void *context, sorvane_hresult result, const char *text, size_t length) {
  struct waiter *w = context;
  pthread_mutex_lock(&w->lock);
  w->result = result;
  /* length leaves out the terminator, so the + 1 copies it too. A text of 1024 characters or more
     does not fit and leaves the empty string set by waiter_init. */
  if (length < sizeof w->text) memcpy(w->text, text, length + 1);
  /* Raised under the lock after result and text are stored, so whoever sees a non-zero count also
     sees both. */
  ++w->calls;
  pthread_cond_signal(&w->ended);
  pthread_mutex_unlock(&w->lock);
}

/* Testing the count before waiting covers a callback that has already run, whose signal would
   otherwise be missed; testing it again after each wake-up covers spurious ones. */
static void waiter_wait(struct waiter *w) {
  pthread_mutex_lock(&w->lock);
  while (w->calls == 0) pthread_cond_wait(&w->ended, &w->lock);
  pthread_mutex_unlock(&w->lock);
}

int main(void) {
  static const char message[] = "a message from C99, longer than one block";
  const unsigned char *table;
  size_t table_size = 0, length = 0;
  sorvane_component *component = NULL;
  sorvane_cipher *cipher = NULL;
  char *text = NULL;
  struct waiter prepared, encrypted;

  table = capi_test_table(&table_size);
  CHECK(sorvane_component_open(SORVANE_LIBRARY_PATH, &component) == SORVANE_S_OK);
  CHECK(sorvane_cipher_create(component, &cipher) == SORVANE_S_OK);
  sorvane_component_close(component); /* the cipher lives on */
  /* Nothing below can run without a cipher. The failed CHECK above has already printed the reason. */
  if (!cipher) return 1;

  /* Encrypting before preparing must fail and leave `text` as it was. The - 1 drops the string's
     terminator from the data. */
  CHECK(sorvane_encrypt(cipher, message, sizeof message - 1, &text, &length) == SORVANE_E_NOT_PREPARED);
  CHECK(strcmp(sorvane_last_message(), "Sorvane is not prepared") == 0);
  CHECK(text == NULL);
  CHECK(strcmp(sorvane_result_name(SORVANE_E_NOT_PREPARED), "SORVANE_E_NOT_PREPARED") == 0);
  CHECK(strcmp(sorvane_result_name(SORVANE_S_OK), "SORVANE_S_OK") == 0);
  /* A code without a name gives a fixed word, not a null pointer. */
  CHECK(strcmp(sorvane_result_name((sorvane_hresult)0x80040204u), "unknown") == 0);
  CHECK(strcmp(sorvane_version(), SORVANE_PROJECT_VERSION) == 0);

  waiter_init(&prepared);
  CHECK(sorvane_prepare_async(cipher, table, table_size, on_completed, &prepared) == SORVANE_S_OK);
  waiter_wait(&prepared);
  /* Exactly one call is expected, and success comes with an empty text. */
  CHECK(prepared.calls == 1 && prepared.result == SORVANE_S_OK && prepared.text[0] == '\0');

  CHECK(sorvane_encrypt(cipher, message, sizeof message - 1, &text, &length) == SORVANE_S_OK);
  /* Base64 writes four characters for every three bytes begun: the 41 bytes here give 4 * (43 / 3)
     = 56. */
  CHECK(text != NULL && strlen(text) == length && length == 4 * ((sizeof message - 1 + 2) / 3));
  CHECK(text != NULL && capi_test_matches_reference(text, (const unsigned char *)message, sizeof message - 1));

  waiter_init(&encrypted);
  CHECK(sorvane_encrypt_async(cipher, message, sizeof message - 1, on_completed, &encrypted) == SORVANE_S_OK);
  waiter_wait(&encrypted);
  /* The same message must give the same text both ways, so `text` is freed only after this
     comparison. */
  CHECK(encrypted.result == SORVANE_S_OK && text != NULL && strcmp(encrypted.text, text) == 0);
  sorvane_text_free(text);

  /* The pointer is valid here, so the refusal comes from the zero length alone. */
  CHECK(sorvane_encrypt(cipher, message, 0, &text, NULL) == SORVANE_E_INVALID_ARGUMENT);
  CHECK(strcmp(sorvane_last_message(), "Invalid argument error: data is empty") == 0);
  CHECK(strcmp(sorvane_result_name(SORVANE_E_INVALID_ARGUMENT), "SORVANE_E_INVALID_ARGUMENT") == 0);
  CHECK(strcmp(sorvane_result_name(SORVANE_E_TOO_MANY_BYTES), "SORVANE_E_TOO_MANY_BYTES") == 0);

  sorvane_cipher_close(cipher);
  if (failures == 0) printf("C99 test: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
