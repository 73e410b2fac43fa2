#include "fileio/InputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "cipher/SecureWipe.h"
#include "fileio/FileDescriptor.h"
#include "fileio/FileError.h"

namespace sorvane::fileio {
namespace {

[[noreturn]] void Fail(const std::string& action, const std::string& name, int error) {
  throw FileError(action + " '" + name + "': " + std::strerror(error));
}

[[noreturn]] void Fail(const std::string& action, const std::string& name) {
  throw FileError(action + " '" + name + "'");
}

// One read(2) that waits on a non-blocking descriptor instead of failing.
ssize_t ReadSome(int fd, std::uint8_t* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, data, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    pollfd waiting{fd, POLLIN, 0};
    ::poll(&waiting, 1, -1);
  }
}

// Reads exactly `size` bytes and makes sure the file ends there.
void ReadExactly(int fd, std::uint8_t* data, std::size_t size, const std::string& what, const std::string& name) {
  std::size_t done = 0;
  std::uint8_t probe = 0;
  for (;;) {
    const bool atEnd = done == size;
    const ssize_t got = atEnd ? ReadSome(fd, &probe, 1) : ReadSome(fd, data + done, size - done);
    if (got < 0) Fail("cannot read " + what, name, errno);
    if (atEnd) {
      if (got != 0) Fail(what + " grew while being read:", name);
      return;
    }
    if (got == 0) Fail(what + " shrank while being read:", name);
    done += static_cast<std::size_t>(got);
  }
}

// Moves the bytes to a larger vector and wipes the old storage, so growing
// leaves no copy behind.
void Grow(ByteVector& bytes, std::size_t capacity) {
  ByteVector larger(capacity);
  std::copy(bytes.begin(), bytes.end(), larger.begin());
  SecureWipe(bytes.data(), bytes.size());
  bytes.swap(larger);
}

}  // namespace

ByteVector ReadStream(int fd, std::size_t maxSize, const std::string& what, const std::string& name) {
  const std::size_t limit = maxSize + 1;  // one byte beyond the largest tells that it is too long
  ByteVector bytes(std::min<std::size_t>(limit, 64 * 1024));
  std::size_t used = 0;
  try {
    for (;;) {
      if (used == bytes.size()) {
        if (used == limit) Fail(what + " is longer than " + std::to_string(maxSize) + " bytes:", name);
        Grow(bytes, std::min(limit, 2 * bytes.size()));
      }
      const ssize_t got = ReadSome(fd, bytes.data() + used, bytes.size() - used);
      if (got < 0) Fail("cannot read " + what, name, errno);
      if (got == 0) break;
      used += static_cast<std::size_t>(got);
    }
  } catch (...) {
    SecureWipe(bytes.data(), bytes.size());
    throw;
  }
  bytes.resize(used);  // keeps the storage: nothing is copied
  return bytes;
}

InputFile ReadInputFile(const std::filesystem::path& path, std::size_t maxSize, const char* what) {
  const std::string name(what);
  // O_NONBLOCK: opening a FIFO does not wait for a writer.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) Fail("cannot open " + name, path.string(), errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) Fail("cannot examine " + name, path.string(), errno);
  if (S_ISDIR(info.st_mode)) Fail(name + " is a folder:", path.string());
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  InputFile input;
  if (!S_ISREG(info.st_mode)) {
    input.bytes = ReadStream(fd.get(), maxSize, name, path.string());
    return input;
  }
  input.readableByOthers = (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size > maxSize) Fail(name + " is longer than " + std::to_string(maxSize) + " bytes:", path.string());
  input.bytes.resize(size);
  try {
    ReadExactly(fd.get(), input.bytes.data(), size, name, path.string());
  } catch (...) {
    SecureWipe(input.bytes.data(), input.bytes.size());
    throw;
  }
  return input;
}

ByteVector ReadWholeFile(const std::filesystem::path& path, std::size_t maxSize, const char* what) {
  return ReadInputFile(path, maxSize, what).bytes;
}

}  // namespace sorvane::fileio
