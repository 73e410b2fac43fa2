/* An application's use of the component from C: open the installed component,
 * create a cipher, prepare it with a cipher table, encrypt once blocking and
 * once with a completion function. Usage: sorvane_c_consumer TABLE MESSAGE */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sorvane/sorvane.h"

/* What the completion function hands back to the waiting thread. */
struct outcome {
  pthread_mutex_t lock;
  pthread_cond_t ended;
  int done;
  sorvane_hresult result;
  char *text;
};

static void on_encrypted(void *context, sorvane_hresult result, const char *text, size_t length) {
  struct outcome *outcome = context;
  /* The byte beyond length takes in the terminator, which strcmp and the %s output in main rely
     on. */
  char *copy = malloc(length + 1);
  if (copy) memcpy(copy, text, length + 1);
  pthread_mutex_lock(&outcome->lock);
  /* A failed copy turns even a success into out of memory, so a success seen by main means that
     text is not null. */
  outcome->result = copy ? result : SORVANE_E_OUT_OF_MEMORY;
  outcome->text = copy;
  outcome->done = 1;
  /* Signalled under the lock: main cannot leave its wait, and then destroy the condition, before
     the signal has been sent. */
  pthread_cond_signal(&outcome->ended);
  pthread_mutex_unlock(&outcome->lock);
}

/* The whole file in a new buffer; null when it cannot be read. */
static unsigned char *read_file(const char *path, size_t *size) {
  FILE *file = fopen(path, "rb");
  unsigned char *bytes = NULL;
  size_t used = 0, capacity = 0;
  int failed = file == NULL;
  while (!failed) {
    size_t got;
    if (used == capacity) {
      /* Doubles from 65536, so a file of 150000 bytes goes through buffers of 65536, 131072 and
         262144 bytes. */
      size_t larger = capacity ? 2 * capacity : 65536;
      /* Kept apart from bytes: when realloc fails, the old buffer is still allocated and is freed
         below. */
      unsigned char *grown = realloc(bytes, larger);
      if (!grown) {
        failed = 1;
        break;
      }
      bytes = grown;
      capacity = larger;
    }
    got = fread(bytes + used, 1, capacity - used, file);
    used += got;
    /* The buffer had room, so a count of zero means end of file or an error, which ferror tells
       apart. */
    if (got == 0) {
      failed = ferror(file);
      break;
    }
  }
  if (file) fclose(file);
  if (failed) {
    free(bytes);
    return NULL;
  }
  *size = used;
  return bytes;
}

static int report(sorvane_hresult result) {
  fprintf(stderr, "0x%08lX %s\n", (unsigned long)(uint32_t)result, sorvane_last_message());
  return 1;
}

int main(int argc, char **argv) {
  sorvane_component *component = NULL;
  sorvane_cipher *cipher = NULL;
  struct outcome outcome;
  unsigned char *table;
  size_t table_size = 0;
  char *blocking = NULL;
  sorvane_hresult result;
  int status = 1;

  if (argc != 3) {
    fprintf(stderr, "usage: %s TABLE MESSAGE\n", argv[0]);
    return 2;
  }
  table = read_file(argv[1], &table_size);
  if (!table) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  /* Each step needs the one before; the chain stops at the first failure, whose code stays in
     result for report. */
  if (SORVANE_FAILED(result = sorvane_component_open(NULL, &component)) ||
      SORVANE_FAILED(result = sorvane_cipher_create(component, &cipher)) ||
      SORVANE_FAILED(result = sorvane_prepare(cipher, table, table_size)) ||
      SORVANE_FAILED(result = sorvane_encrypt(cipher, argv[2], strlen(argv[2]), &blocking, NULL))) {
    status = report(result);
    goto done;
  }

  /* Initialised only past the last jump to done, so the shared clean-up need not know about the
     lock and condition. */
  pthread_mutex_init(&outcome.lock, NULL);
  pthread_cond_init(&outcome.ended, NULL);
  outcome.done = 0;
  outcome.text = NULL;
  result = sorvane_encrypt_async(cipher, argv[2], strlen(argv[2]), on_encrypted, &outcome);
  if (SORVANE_FAILED(result)) {
    status = report(result);
  } else {
    /* The outcome lives on this stack, so main must not go on before done is set. If the
       completion function came first, done is already 1 and no wait takes place. */
    pthread_mutex_lock(&outcome.lock);
    while (!outcome.done) pthread_cond_wait(&outcome.ended, &outcome.lock);
    pthread_mutex_unlock(&outcome.lock);
    if (SORVANE_FAILED(outcome.result)) {
      fprintf(stderr, "0x%08lX %s\n", (unsigned long)(uint32_t)outcome.result, outcome.text ? outcome.text : "");
    } else {
      printf("%s\n", blocking);
      status = strcmp(blocking, outcome.text) == 0 ? 0 : 1;
    }
    free(outcome.text);
  }
  pthread_cond_destroy(&outcome.ended);
  pthread_mutex_destroy(&outcome.lock);

/* Reached after success and failure alike; an early failure arrives with the later pointers still
   null. */
done:
  sorvane_text_free(blocking);
  sorvane_cipher_close(cipher);
  sorvane_component_close(component);
  free(table);
  return status;
}
