#include "tablegen/TableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "tablegen/SecureWipe.h"
#include "tablegen/TablegenError.h"

namespace sorvane::tablegen {
namespace {

constexpr std::size_t LargestTableFile = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path, int error) {
  throw TableFileError(what + " '" + path.string() + "': " + std::strerror(error));
}

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path) {
  throw TableFileError(what + " '" + path.string() + "'");
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result: a failed close can mean lost data.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

void WriteAll(int fd, const std::uint8_t* data, std::size_t size, const std::filesystem::path& path) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write table file", path, errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Reads exactly `size` bytes and makes sure the file ends there.
void ReadExactly(int fd, std::uint8_t* data, std::size_t size, const std::filesystem::path& path) {
  std::size_t done = 0;
  std::uint8_t probe = 0;
  for (;;) {
    const bool atEnd = done == size;
    const ssize_t got = atEnd ? ::read(fd, &probe, 1) : ::read(fd, data + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read table file", path, errno);
    }
    if (atEnd) {
      if (got != 0) Fail("table file grew while being read:", path);
      return;
    }
    if (got == 0) Fail("table file shrank while being read:", path);
    done += static_cast<std::size_t>(got);
  }
}

// Removes the temporary file unless the write went through.
struct TemporaryFile {
  std::string name;
  bool committed = false;
  ~TemporaryFile() {
    if (!committed && !name.empty()) ::unlink(name.c_str());
  }
};

void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the file is in place; only its durability is less certain
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void WriteTableFile(const std::filesystem::path& path, const ByteVector& table) {
  if (table.empty()) Fail("refusing to write an empty table to", path);
  if (path.empty()) throw TableFileError("refusing to write a table file: the path is empty");
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
    Fail("refusing to write a table file onto folder", path);

  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  TemporaryFile temporary;
  temporary.name = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  // mkostemp creates the file exclusively with mode 0600.
  FileDescriptor fd(::mkostemp(temporary.name.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    temporary.name.clear();
    Fail("cannot create a temporary file next to", path, errno);
  }
  if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) Fail("cannot restrict the permissions of", temporary.name, errno);
  WriteAll(fd.get(), table.data(), table.size(), temporary.name);
  if (::fsync(fd.get()) != 0) Fail("cannot flush table file", temporary.name, errno);
  if (fd.Close() != 0) Fail("cannot close table file", temporary.name, errno);
  if (::rename(temporary.name.c_str(), path.c_str()) != 0)
    Fail("cannot move the table file into place at", path, errno);
  temporary.committed = true;
  SyncFolder(folder);
}

ByteVector ReadTableFile(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) Fail("cannot open table file", path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) Fail("cannot examine table file", path, errno);
  if (!S_ISREG(info.st_mode)) Fail("not a regular file:", path);
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size == 0) Fail("table file is empty:", path);
  if (size > LargestTableFile) Fail("table file is longer than 2^31 - 1 bytes:", path);

  ByteVector table(size);
  try {
    ReadExactly(fd.get(), table.data(), size, path);
  } catch (...) {
    SecureWipe(table.data(), table.size());
    throw;
  }
  return table;
}

}  // namespace sorvane::tablegen
