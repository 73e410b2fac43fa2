/*
 * Keeps a fixed table of paths that a signal handler deletes before it lets the signal end the
 * process. Constructing a RemoveOnSignal claims a slot and arms it, moving passes the slot on, and
 * Release frees it without touching the file. SignalsHeld is separate: it only changes the calling
 * thread's signal mask.
 */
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

constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int SlotCount = 16;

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

// Async-signal-safe: unlink, rmdir, sigaction and raise only.
extern "C" void RemoveAndEnd(int signal) {
  const int saved = errno;
  RemoveArmed(RemoveOnSignal::Kind::File);
  // Second, because rmdir fails on a folder that still holds a file.
  RemoveArmed(RemoveOnSignal::Kind::Folder);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  ::raise(signal);  // delivered, with its default action, once this handler returns
  errno = saved;
}

void InstallHandlerOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : HandledSignals) {
      struct sigaction previous {};
      ::sigaction(signal, nullptr, &previous);
      if (previous.sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup: stays ignored
      struct sigaction action {};
      action.sa_handler = RemoveAndEnd;
      sigemptyset(&action.sa_mask);
      // Keeps the other two signals from interrupting the removal on this thread.
      for (int other : HandledSignals) sigaddset(&action.sa_mask, other);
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
  sigset_t held;
  sigemptyset(&held);
  for (int signal : HandledSignals) sigaddset(&held, signal);
  ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

// Restores the saved mask rather than unblocking, so a signal blocked beforehand stays blocked.
SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace sorvane::fileio
