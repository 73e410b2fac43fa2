// Names that must not outlive an interrupted run: temporary files that hold
// secrets, a private folder. While registered, a name is removed when SIGINT,
// SIGTERM or SIGHUP ends the process; the signal then ends it as usual, so
// its exit status still tells the caller which signal it was.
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

// Blocks the three signals on the calling thread for its lifetime, so that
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
