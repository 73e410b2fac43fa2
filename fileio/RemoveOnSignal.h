// Names that must not outlive an interrupted run: temporary files that hold
// secrets, a private folder. While registered, a name is removed when a
// signal ends the process: any whose default action ends it and that can be
// caught (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, the
// real-time ones, ...), but for a fault of the program's own (SIGSEGV,
// SIGABRT and the like) and a signal that is ignored or handled elsewhere.
// The signal then ends the process as usual, so its exit status still tells
// the caller which signal it was.
#pragma once

#include <signal.h>

#include <string>

namespace sorvane::fileio {

class RemoveOnSignal {
 public:
  enum class Kind { File, Folder };  // files go first, then (empty) folders

  RemoveOnSignal() = default;
  // Throws FileError when no slot is free or the path is too long.
  explicit RemoveOnSignal(const std::string& path, Kind kind = Kind::File);
  RemoveOnSignal(RemoveOnSignal&& other) noexcept;
  RemoveOnSignal& operator=(RemoveOnSignal&& other) noexcept;
  ~RemoveOnSignal() { Release(); }

  // The name stays if a signal comes from now on.
  void Release() noexcept;

 private:
  int slot_ = -1;
};

// Blocks those signals on the calling thread for its lifetime, so that
// creating a name and registering it happen as one step. Only where no other
// thread runs: a signal would be delivered to another thread instead.
class SignalsHeld {
 public:
  SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld();

 private:
  sigset_t previous_;
};

}  // namespace sorvane::fileio
