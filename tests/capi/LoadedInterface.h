// The C interface as a host that loads it at run time meets it: its entry
// points looked up in the loaded library, one asynchronous encryption waited
// for as a host waits before it unloads, and a child process per case, so
// that nothing else holds the library open.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "sorvane/sorvane.h"

namespace capi_loaded_test {

// What a child process reports by its exit status.
enum Step : int {
  Done = 0,
  NoProcessor = 10,
  NotLoaded,
  EntryMissing,
  NotPrepared,
  NotStarted,
  NeverCompleted,
  CompletedWithFailure,
  StillCounted,
  CloseFailed,
  Unmapped,
  NothingWatched,
  FreedUncounted,
};

// The C interface's entry points, looked up in the loaded library.
struct CInterface {
  decltype(&sorvane_component_open) componentOpen = nullptr;
  decltype(&sorvane_component_close) componentClose = nullptr;
  decltype(&sorvane_cipher_create) cipherCreate = nullptr;
  decltype(&sorvane_cipher_close) cipherClose = nullptr;
  decltype(&sorvane_prepare) prepare = nullptr;
  decltype(&sorvane_encrypt_async) encryptAsync = nullptr;
  decltype(&sorvane_completions_running) completionsRunning = nullptr;

  // False when an entry point is missing.
  bool Find(void* library);
};

// Keeps the calling thread, and every thread it starts later, on one
// processor of those it may use: pool threads and the host then take turns,
// as on a busy machine, instead of racing on processors of their own.
bool OnOneProcessor();

// On a thread that then ends (so that no thread-local state of the library
// holds it loaded): opens the component, prepares a cipher, encrypts
// `dataSize` bytes without waiting, closes both handles and waits as a host
// does before it unloads: until the completion has begun, then until no
// completion is counted, polling without sleeping. Done or the failed step.
int EncryptAsyncAndWaitUntilNoneCounted(void* library, std::size_t dataSize);

// True on a thread other than the starting one whose call of the completion
// function has returned.
bool CompletionReturnedOnThisPoolThread() noexcept;

// Makes the table now, so that no child makes its own.
void MakeTable();

// How a child process that ran `body` ended: "exit N" (its result) or
// "killed by signal N".
std::string InChild(const std::function<int()>& body);

}  // namespace capi_loaded_test
