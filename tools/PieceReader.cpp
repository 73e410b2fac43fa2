#include "tools/PieceReader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tools/CommandLine.h"
#include "tools/Streams.h"

namespace sorvane::tools {
namespace {

[[noreturn]] void Fail(const std::string& action, const std::string& name, int error) {
  throw WorkError(action + " '" + name + "': " + std::strerror(error));
}

}  // namespace

PieceReader::PieceReader(const std::optional<std::string>& path, const char* what)
    : fd_(STDIN_FILENO), name_(IsStandardStream(path) ? "standard input" : *path), what_(what) {
  if (IsStandardStream(path)) return;
  // O_NONBLOCK: opening a FIFO does not wait for a writer.
  owned_ = fileio::FileDescriptor(::open(path->c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (owned_.get() < 0) Fail("cannot open " + what_, name_, errno);
  struct stat info {};
  if (::fstat(owned_.get(), &info) != 0) Fail("cannot examine " + what_, name_, errno);
  if (S_ISDIR(info.st_mode)) throw WorkError(what_ + " is a folder: '" + name_ + "'");
  const int flags = ::fcntl(owned_.get(), F_GETFL);
  if (flags >= 0) ::fcntl(owned_.get(), F_SETFL, flags & ~O_NONBLOCK);
  if (S_ISREG(info.st_mode)) ::posix_fadvise(owned_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  fd_ = owned_.get();
}

std::size_t PieceReader::Read(std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd_, data + done, size - done);
    if (got == 0) break;
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd waiting{fd_, POLLIN, 0};  // standard input may be non-blocking
      ::poll(&waiting, 1, -1);
    } else if (errno != EINTR) {
      Fail("cannot read " + what_, name_, errno);
    }
  }
  return done;
}

}  // namespace sorvane::tools
