#include "fileio/RemoveOnSignal.h"

#include <limits.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "fileio/FileError.h"

namespace sorvane::fileio {
namespace {

// Every signal whose default action ends the process and that can be caught,
// but for those of a program's own fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT, SIGTRAP, SIGSYS): after a crash the memory that names what to
// remove can no longer be trusted, and sanitizers and debuggers report those.
// The real-time signals are added at run time.
constexpr int EndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                 SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
constexpr int SlotCount = 16;

sigset_t HandledSignals() {
  sigset_t handled;
  sigemptyset(&handled);
  for (int signal : EndingSignals) sigaddset(&handled, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&handled, signal);
  return handled;
}

enum SlotState : int { Free, Filling, Armed };

// Written by the registering thread, read by the handler: the state is the
// only thing the handler trusts, and the path is complete before Armed.
struct Slot {
  std::atomic<int> state{Free};
  RemoveOnSignal::Kind kind = RemoveOnSignal::Kind::File;
  char path[PATH_MAX] = {};
};
// A lock here could be held by the very thread the handler interrupts, which would then hang.
static_assert(std::atomic<int>::is_always_lock_free);

Slot slots[SlotCount];

void RemoveArmed(RemoveOnSignal::Kind kind) {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) != Armed || slot.kind != kind) continue;
    if (kind == RemoveOnSignal::Kind::File) {
      ::unlink(slot.path);
    } else {
      ::rmdir(slot.path);
    }
  }
}

// Async-signal-safe: unlink, rmdir, sigaction and raise only. Every other
// handled signal waits while it runs, so none cuts the removals short.
extern "C" void RemoveAndEnd(int signal) {
  const int saved = errno;
  RemoveArmed(RemoveOnSignal::Kind::File);
  RemoveArmed(RemoveOnSignal::Kind::Folder);
  // The default action again, then the same signal to this thread: it waits
  // while the handler runs and ends the process as soon as it returns, so
  // the exit status names the signal, and a core, where one is allowed, is
  // written as for any other.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  ::raise(signal);
  errno = saved;
}

void InstallHandlerOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = RemoveAndEnd;
    action.sa_mask = HandledSignals();
    for (int signal = 1; signal < NSIG; ++signal) {
      if (sigismember(&action.sa_mask, signal) != 1) continue;
      struct sigaction previous {};
      // Only a signal that still has its default action: one that is ignored
      // (SIGHUP under nohup, SIGXFSZ that the command turns into a write
      // error) does not end the process, and one with a handler of its own
      // (a sanitizer's, a profiler's) keeps it.
      if (::sigaction(signal, nullptr, &previous) != 0 || (previous.sa_flags & SA_SIGINFO) != 0 ||
          previous.sa_handler != SIG_DFL) {
        continue;
      }
      ::sigaction(signal, &action, nullptr);
    }
  });
}

}  // namespace

RemoveOnSignal::RemoveOnSignal(const std::string& path, Kind kind) {
  // The terminating null needs a byte too: with a PATH_MAX of 4096, the longest path accepted has
  // 4095.
  if (path.size() >= PATH_MAX) throw FileError("path is too long to be cleaned up on a signal: '" + path + "'");
  InstallHandlerOnce();
  for (int i = 0; i < SlotCount; ++i) {
    // Reset on each turn, since a failed exchange stores the state it found: after an Armed slot
    // 0, `expected` would be 2 and would match, and take over, an Armed slot 1.
    int expected = Free;
    if (!slots[i].state.compare_exchange_strong(expected, Filling, std::memory_order_acq_rel)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].kind = kind;
    slots[i].state.store(Armed, std::memory_order_release);
    slot_ = i;
    return;
  }
  throw FileError("too many temporary names at once: '" + path + "'");
}

RemoveOnSignal::RemoveOnSignal(RemoveOnSignal&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }

RemoveOnSignal& RemoveOnSignal::operator=(RemoveOnSignal&& other) noexcept {
  if (this != &other) {
    // Otherwise the slot held so far would stay Armed with no owner to free it.
    Release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void RemoveOnSignal::Release() noexcept {
  if (slot_ < 0) return;
  slots[slot_].state.store(Free, std::memory_order_release);
  slot_ = -1;
}

SignalsHeld::SignalsHeld() {
  const sigset_t held = HandledSignals();
  ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

// Restores the saved mask rather than unblocking, so a signal blocked beforehand stays blocked.
SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace sorvane::fileio
