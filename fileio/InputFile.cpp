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

// A byte vector as storage: growing moves the bytes to a larger vector and
// wipes the old storage, so growing leaves no copy behind.
class VectorStorage final : public InputStorage {
 public:
  std::uint8_t* Data() noexcept override { return bytes_.data(); }
  std::size_t Capacity() const noexcept override { return bytes_.size(); }
  void Grow(std::size_t capacity) override {
    ByteVector larger(capacity);
    std::copy(bytes_.begin(), bytes_.end(), larger.begin());
    SecureWipe(bytes_.data(), bytes_.size());
    bytes_.swap(larger);
  }
  // The first `size` bytes, the rest given up: nothing is copied.
  ByteVector Take(std::size_t size) {
    bytes_.resize(size);
    return std::move(bytes_);
  }
  void Wipe() noexcept { SecureWipe(bytes_.data(), bytes_.size()); }

 private:
  ByteVector bytes_;
};

// Opens an input without waiting for a FIFO's writer; refuses a folder.
FileDescriptor OpenInput(const std::filesystem::path& path, const std::string& name, struct stat& info) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) Fail("cannot open " + name, path.string(), errno);
  if (::fstat(fd.get(), &info) != 0) Fail("cannot examine " + name, path.string(), errno);
  if (S_ISDIR(info.st_mode)) Fail(name + " is a folder:", path.string());
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::size_t ReadStreamInto(int fd, std::size_t maxSize, const std::string& what, const std::string& name,
                           InputStorage& storage) {
  const std::size_t limit = maxSize + 1;  // one byte beyond the largest tells that it is too long
  if (storage.Capacity() == 0) storage.Grow(std::min<std::size_t>(limit, 64 * 1024));
  std::size_t used = 0;
  for (;;) {
    if (used >= limit) Fail(what + " is longer than " + std::to_string(maxSize) + " bytes:", name);
    if (used == storage.Capacity()) storage.Grow(std::min(limit, 2 * storage.Capacity()));
    const ssize_t got = ReadSome(fd, storage.Data() + used, std::min(storage.Capacity(), limit) - used);
    if (got < 0) Fail("cannot read " + what, name, errno);
    if (got == 0) return used;
    used += static_cast<std::size_t>(got);
    storage.Filled(used);
  }
}

InputRead ReadInputFileInto(const std::filesystem::path& path, std::size_t maxSize, const char* what,
                            InputStorage& storage) {
  const std::string name(what);
  struct stat info {};
  const FileDescriptor fd = OpenInput(path, name, info);
  const bool readableByOthers = S_ISREG(info.st_mode) && (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
  // A length of 0 may be no length at all: the files of /proc show 0 and
  // hold bytes nonetheless, so they are read to their end as streams are.
  if (!S_ISREG(info.st_mode) || info.st_size == 0) {
    return {ReadStreamInto(fd.get(), maxSize, name, path.string(), storage), readableByOthers};
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size > maxSize) Fail(name + " is longer than " + std::to_string(maxSize) + " bytes:", path.string());
  if (storage.Capacity() < size) storage.Grow(size);
  storage.Filled(size);  // any of it may hold input once reading starts, also if a read fails
  ReadExactly(fd.get(), storage.Data(), size, name, path.string());
  return {size, readableByOthers};
}

ByteVector ReadStream(int fd, std::size_t maxSize, const std::string& what, const std::string& name) {
  VectorStorage storage;
  try {
    return storage.Take(ReadStreamInto(fd, maxSize, what, name, storage));
  } catch (...) {
    storage.Wipe();
    throw;
  }
}

InputFile ReadInputFile(const std::filesystem::path& path, std::size_t maxSize, const char* what) {
  VectorStorage storage;
  try {
    const InputRead read = ReadInputFileInto(path, maxSize, what, storage);
    return {storage.Take(read.size), read.readableByOthers};
  } catch (...) {
    storage.Wipe();
    throw;
  }
}

ByteVector ReadWholeFile(const std::filesystem::path& path, std::size_t maxSize, const char* what) {
  return ReadInputFile(path, maxSize, what).bytes;
}

}  // namespace sorvane::fileio
