/* The C interface of the Sorvane component (libsorvane-c.so).
 *
 *   sorvane_component *component;
 *   sorvane_cipher *cipher;
 *   char *text;
 *   if (sorvane_component_open(NULL, &component) < 0 ||
 *       sorvane_cipher_create(component, &cipher) < 0) ...
 *   sorvane_hresult hr;
 *   if (SORVANE_FAILED(hr = sorvane_prepare(cipher, table, table_size)) ||
 *       SORVANE_FAILED(hr = sorvane_encrypt(cipher, data, data_size, &text, NULL)))
 *     fprintf(stderr, "%s: %s\n", sorvane_result_name(hr), sorvane_last_message());
 *   ... text is the Base64 of the ciphertext ...
 *   sorvane_text_free(text);
 *   sorvane_cipher_close(cipher);
 *   sorvane_component_close(component);
 *
 * Every operation returns the HRESULT that the component gave (negative on
 * failure) and the failure's message is the component's, as UTF-8: this layer
 * adds no check, code or message of its own beyond refusing null pointers and
 * sizes that no runtime buffer holds. No call throws.
 *
 * One table, one message. Every encryption under a table starts from the
 * table's initial counter, so two messages encrypted under one table share a
 * keystream: the XOR of their ciphertexts is the XOR of their plaintexts. Use
 * a table for one message only; a new message needs a new table (and a new
 * cipher, see below).
 *
 * A cipher keeps the first table it accepts for its whole life. A later
 * sorvane_prepare with another table succeeds and changes nothing: the first
 * table stays. Another table needs another cipher.
 *
 * The table is a secret: whoever holds it can encrypt under its key and, by
 * the shared keystream, read what was encrypted under it. The library copies
 * the bytes before a prepare call returns and wipes every copy it makes
 * before freeing it; the caller's own copy is the caller's to wipe, which it
 * may do as soon as the call has returned.
 *
 * Threads: every call may be made from any thread, and several threads may
 * use one cipher at once, except that sorvane_cipher_close and
 * sorvane_component_close must be the last call on their handle, with no
 * other call on it still in progress. Completion functions run on a thread of
 * the component's pool, or on the calling thread before the starting call
 * returns. An event loop that must run nothing of its own on other threads
 * has the outcomes wait in a queue instead (sorvane_queue), whose descriptor
 * it watches like any input. */
#ifndef SORVANE_SORVANE_H
#define SORVANE_SORVANE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define SORVANE_C_API __attribute__((visibility("default")))
#else
#define SORVANE_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t sorvane_hresult;

#define SORVANE_FAILED(hr) ((sorvane_hresult)(hr) < 0)
#define SORVANE_S_OK ((sorvane_hresult)0)

/* The codes that this interface returns, each with one name. */
/* The component's own failures. */
#define SORVANE_E_NOT_PREPARED ((sorvane_hresult)0x80040201u)          /* "Sorvane is not prepared" */
#define SORVANE_E_INVALID_ARGUMENT ((sorvane_hresult)0x80040202u)      /* "Invalid argument error: ..." */
#define SORVANE_E_KEY_LOAD_FAILED ((sorvane_hresult)0x80040203u)       /* "Failed to load table: ..." */
#define SORVANE_E_ENCRYPT_FAILED_MEMORY ((sorvane_hresult)0x80040301u) /* "Failed to encrypt data: ..." */
#define SORVANE_E_ENCRYPT_FAILED_INIT ((sorvane_hresult)0x80040302u)
#define SORVANE_E_ENCRYPT_FAILED ((sorvane_hresult)0x80040303u)
/* The platform's codes that an application meets. */
#define SORVANE_E_OUT_OF_MEMORY ((sorvane_hresult)0x8007000Eu)       /* no message */
#define SORVANE_E_CLASS_NOT_AVAILABLE ((sorvane_hresult)0x80040111u) /* the class name asked for */
#define SORVANE_E_MODULE_NOT_FOUND ((sorvane_hresult)0x8007007Eu)    /* the loader's message */
#define SORVANE_E_PROCEDURE_NOT_FOUND ((sorvane_hresult)0x8007007Fu) /* an entry point is missing */
#define SORVANE_E_POINTER ((sorvane_hresult)0x80004003u)             /* a required pointer is null */
/* More bytes than a runtime buffer holds (4294967295), refused before any is
 * read: the platform's invalid-argument code, 0x80070057. */
#define SORVANE_E_TOO_MANY_BYTES ((sorvane_hresult)0x80070057u)
#define SORVANE_E_FAIL ((sorvane_hresult)0x80004005u) /* a failure that has no code of its own */

/* The name of `result` as this header spells it, e.g. "SORVANE_E_NOT_PREPARED"
 * for 0x80040201 and "SORVANE_S_OK" for 0; "unknown" for any other code. The
 * text is static: never null, never to be freed. */
SORVANE_C_API const char *sorvane_result_name(sorvane_hresult result);

/* The version of this library, e.g. "0.1.0": static, never null. */
SORVANE_C_API const char *sorvane_version(void);

/* A loaded component. A loaded library stays loaded for the rest of the
 * process; closing the handle frees only the handle. */
typedef struct sorvane_component sorvane_component;
/* A cipher object of the component. */
typedef struct sorvane_cipher sorvane_cipher;

/* Loads the component library at `path`. A null `path` means the
 * SORVANE_COMPONENT environment variable when it is set and not empty, else
 * "libsorvane.so" found the way the system's loader finds libraries (this
 * library's own folder after LD_LIBRARY_PATH). */
SORVANE_C_API sorvane_hresult sorvane_component_open(const char *path, sorvane_component **component);
/* Frees the handle; null is allowed. Ciphers made from it live on. No other
 * call on the same handle may be in progress or come after it. */
SORVANE_C_API void sorvane_component_close(sorvane_component *component);

/* A new cipher object of `component`. */
SORVANE_C_API sorvane_hresult sorvane_cipher_create(const sorvane_component *component, sorvane_cipher **cipher);
/* Releases the caller's hold; null is allowed. Operations still under way
 * keep the object until they have ended and called their completion. No other
 * call on the same handle may be in progress or come after it. */
SORVANE_C_API void sorvane_cipher_close(sorvane_cipher *cipher);

/* Hands the cipher table (`size` bytes; `table` may be null only when `size`
 * is 0) to the cipher and waits until the component has checked and kept it.
 * The bytes are copied before the call returns: the caller may wipe its copy
 * then. Once a table is kept, a later call with any table that is not empty
 * succeeds without checking it, and the first table stays. */
SORVANE_C_API sorvane_hresult sorvane_prepare(sorvane_cipher *cipher, const void *table, size_t size);

/* Encrypts `size` bytes and waits for the result: `*text` becomes a new
 * NUL-terminated Base64 text of the ciphertext, to be freed with
 * sorvane_text_free, and `*length` (when not null) its length. On failure
 * `*text` is null. Like every encryption under the table, it starts from the
 * table's initial counter: one table, one message. The component reads the
 * data in place, and the call returns, on success or failure, only once
 * nothing reads them any more: the caller may free them then. */
SORVANE_C_API sorvane_hresult sorvane_encrypt(sorvane_cipher *cipher, const void *data, size_t size, char **text,
                                              size_t *length);
/* Frees a text from sorvane_encrypt; null is allowed. */
SORVANE_C_API void sorvane_text_free(char *text);

/* Called once when an asynchronous operation ends, with its HRESULT. On
 * success `text` is the Base64 text (encryption) or "" (preparation); on
 * failure it is the component's message ("" when it gave none). `text` is
 * NUL-terminated, `length` bytes long, and valid only during the call. It runs
 * on the thread that ends the operation: a thread of the component's pool, or
 * the calling thread before the starting call returns when the operation
 * ended at once. It must return normally (no exception or longjmp leaves it);
 * it may call this interface, blocking calls included. */
typedef void (*sorvane_completion)(void *context, sorvane_hresult result, const char *text, size_t length);

/* Start the operation and return at once. The bytes are copied before the call
 * returns. When the call succeeds, `completion(context, ...)` is called exactly
 * once, in the process that made the call (not in a child it forks); when it
 * fails, never. */
SORVANE_C_API sorvane_hresult sorvane_prepare_async(sorvane_cipher *cipher, const void *table, size_t size,
                                                    sorvane_completion completion, void *context);
SORVANE_C_API sorvane_hresult sorvane_encrypt_async(sorvane_cipher *cipher, const void *data, size_t size,
                                                    sorvane_completion completion, void *context);

/* A queue of outcomes for an event loop. An operation started with
 * sorvane_*_queued calls nothing when it ends: its outcome waits in the queue,
 * held by this library, until the queue's consumer takes it, and the queue's
 * descriptor is readable while any outcome waits, so that poll(), epoll or an
 * event loop (asyncio's add_reader, say) wakes for it like for input.
 *
 *   sorvane_queue *queue;
 *   sorvane_queue_create(&queue);
 *   sorvane_encrypt_queued(cipher, data, size, queue, 7);
 *   ... poll() until sorvane_queue_descriptor(queue) is readable ...
 *   sorvane_outcome outcome;
 *   while (sorvane_queue_peek(queue, &outcome)) {
 *     ... outcome.token is 7, outcome.text the Base64 text ...
 *     sorvane_queue_pop(queue);
 *   }
 *
 * Operations may be started into a queue from any thread; sorvane_queue_peek
 * and sorvane_queue_pop are its consumer's, one thread at a time. Outcomes
 * wait in the order the operations ended. After fork(), the child's queues
 * hold none of the parent's outcomes and never one of an operation started
 * before the fork, and each has a descriptor of the child's own under the
 * same number, so that nothing the child does takes a wake-up from the
 * parent. */
typedef struct sorvane_queue sorvane_queue;

/* An operation's outcome: its token as given, and what a completion function
 * would get. `text` is NUL-terminated, `length` bytes long, and valid until
 * sorvane_queue_pop or sorvane_queue_close. */
typedef struct sorvane_outcome {
  uint64_t token;
  sorvane_hresult result;
  const char *text;
  size_t length;
} sorvane_outcome;

/* A new, empty queue. */
SORVANE_C_API sorvane_hresult sorvane_queue_create(sorvane_queue **queue);
/* Releases the caller's hold; null is allowed. Operations still under way keep
 * the queue until they have ended; outcomes not taken are freed with it. No
 * other call on the same handle may be in progress or come after it. */
SORVANE_C_API void sorvane_queue_close(sorvane_queue *queue);
/* The descriptor that is readable while an outcome waits (-1 for a null
 * queue). Watch it; never read, write or close it: sorvane_queue_peek resets
 * it once no outcome waits. It is the queue's until sorvane_queue_close. */
SORVANE_C_API int sorvane_queue_descriptor(const sorvane_queue *queue);

/* Start the operation and return at once, like sorvane_*_async; when the call
 * succeeds, the operation's outcome comes to `queue` exactly once, under
 * `token`, in the process that made the call; when it fails, never. */
SORVANE_C_API sorvane_hresult sorvane_prepare_queued(sorvane_cipher *cipher, const void *table, size_t size,
                                                     sorvane_queue *queue, uint64_t token);
SORVANE_C_API sorvane_hresult sorvane_encrypt_queued(sorvane_cipher *cipher, const void *data, size_t size,
                                                     sorvane_queue *queue, uint64_t token);

/* 1 with the oldest outcome waiting in `*outcome`, 0 when none waits. The
 * same outcome stays the oldest until sorvane_queue_pop, so that a consumer
 * interrupted before it has handled it finds it again. */
SORVANE_C_API int sorvane_queue_peek(sorvane_queue *queue, sorvane_outcome *outcome);
/* Frees the oldest outcome, the one sorvane_queue_peek gave; nothing when none waits. */
SORVANE_C_API void sorvane_queue_pop(sorvane_queue *queue);
/* The consumer's, after starting a short operation: waits on the calling
 * thread for a moment (at most 50 us) for an outcome to come, instead of
 * sleeping until the descriptor wakes it, which takes 15-20 us on another
 * processor. It waits awake only where that pays: where the thread may run on
 * more than one processor and on more of them than the component's threads
 * that are awake, and while most of this queue's recent such waits ended in
 * the moment; else it returns at once. 1 when an outcome waits (then
 * sorvane_queue_peek gives it), 0 otherwise. */
SORVANE_C_API int sorvane_queue_wait_briefly(sorvane_queue *queue);

/* The number of completions running right now, on any thread. A completion
 * counts from before its function is called until this library has done all
 * it does for it after the function has returned (the text's copies freed,
 * the operation's handler released and freed), on whichever thread that
 * happens. A host that must have no thread left inside its completion
 * function or in this library's work for one (an interpreter about to end, a
 * library about to be unloaded) waits until each operation it started has
 * entered its completion, then until this is 0. All that can then remain of
 * this library's code on that thread is the return out of its last call,
 * which no count can cover: this library stays mapped after dlclose (it is
 * linked so), so closing it then is safe.
 *
 * A queued operation counts the same way, from the end of its operation until
 * its outcome is in the queue and this library has done all it does for it.
 *
 * After fork(), the child never calls a completion function of an operation
 * started before the fork, and sorvane_completions_running() counts only
 * completions running in the child. */
SORVANE_C_API size_t sorvane_completions_running(void);

/* The message of the last call of this interface made on this thread: the
 * component's message of its failure, "" after a success or a failure without
 * message. Valid until the next call on this thread. */
SORVANE_C_API const char *sorvane_last_message(void);

#ifdef __cplusplus
}
#endif

#endif /* SORVANE_SORVANE_H */
