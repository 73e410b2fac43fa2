/* An application that keeps its own copies of a table and of its data out of
 * core dumps, prepares a cipher through the C interface, and aborts (dumping
 * core) while threads encrypt: whatever of either the core holds is the
 * component's.
 *
 * usage: dump_subject TABLE_FILE DATA_FILE MARKER_HEX THREADS
 * MARKER_HEX goes into ordinary heap memory, which the core must hold. Before
 * it aborts it writes "in calls N" to standard error: N encryptions were
 * under way. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "sorvane/sorvane.h"

static sorvane_cipher *cipher;
static const unsigned char *data;
static size_t data_size;
static atomic_int in_calls;
static atomic_int calls_done;

static void fail(const char *what) {
  fprintf(stderr, "dump_subject: %s\n", what);
  exit(2);
}

/* The whole file in memory of the application's own that dumps leave out. */
static unsigned char *read_excluded(const char *path, size_t *size) {
  const int file = open(path, O_RDONLY);
  struct stat status;
  if (file < 0 || fstat(file, &status) != 0 || status.st_size <= 0) fail("cannot read an input");
  *size = (size_t)status.st_size;
  unsigned char *bytes = mmap(NULL, *size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bytes == MAP_FAILED || madvise(bytes, *size, MADV_DONTDUMP) != 0) fail("cannot map an input");
  for (size_t done = 0; done < *size;) {
    const ssize_t got = read(file, bytes + done, *size - done);
    if (got <= 0) fail("cannot read an input");
    done += (size_t)got;
  }
  close(file);
  return bytes;
}

static void *encrypt_for_ever(void *unused) {
  (void)unused;
  for (;;) {
    char *text = NULL;
    atomic_fetch_add(&in_calls, 1);
    const sorvane_hresult result = sorvane_encrypt(cipher, data, data_size, &text, NULL);
    atomic_fetch_sub(&in_calls, 1);
    if (SORVANE_FAILED(result)) fail(sorvane_last_message());
    sorvane_text_free(text);
    atomic_fetch_add(&calls_done, 1);
  }
  return NULL;
}

int main(int argc, char **argv) {
  if (argc != 5) fail("usage: dump_subject TABLE_FILE DATA_FILE MARKER_HEX THREADS");
  size_t table_size = 0;
  unsigned char *table = read_excluded(argv[1], &table_size);
  data = read_excluded(argv[2], &data_size);
  const size_t marker_size = strlen(argv[3]) / 2;
  unsigned char *marker = malloc(marker_size);
  for (size_t i = 0; i < marker_size; ++i) sscanf(argv[3] + 2 * i, "%2hhx", &marker[i]);
  const int threads = atoi(argv[4]);

  sorvane_component *component = NULL;
  if (SORVANE_FAILED(sorvane_component_open(NULL, &component)) ||
      SORVANE_FAILED(sorvane_cipher_create(component, &cipher)) ||
      SORVANE_FAILED(sorvane_prepare(cipher, table, table_size))) {
    fail(sorvane_last_message());
  }
  pthread_t thread;
  for (int i = 0; i < threads; ++i) {
    if (pthread_create(&thread, NULL, encrypt_for_ever, NULL) != 0) fail("cannot start a thread");
  }
  /* Past every thread's first call, then a moment into the next ones. */
  while (atomic_load(&calls_done) < 2 * threads) usleep(1000);
  usleep(3000);
  fprintf(stderr, "in calls %d\n", atomic_load(&in_calls));
  abort();
}
