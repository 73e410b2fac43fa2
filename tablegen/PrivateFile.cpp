/*
 * Writes and reads whole files through raw POSIX calls, turning failures into FileError, save for
 * a failed folder sync, which is ignored. A write goes to a temporary file beside the target in a
 * fixed order: create, restrict, write, flush, close, move into place, sync the folder. If an
 * exception cuts it short, one local object closes the descriptor and another unlinks the
 * temporary name. A read takes the size from the open descriptor, then insists on exactly that
 * many bytes.
 */
#include "tablegen/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "cipher/SecureWipe.h"
#include "tablegen/TablegenError.h"

namespace sorvane::tablegen {
namespace {

[[noreturn]] void Fail(const std::string& action, const std::filesystem::path& path, int error) {
  throw FileError(action + " '" + path.string() + "': " + std::strerror(error));
}

[[noreturn]] void Fail(const std::string& action, const std::filesystem::path& path) {
  throw FileError(action + " '" + path.string() + "'");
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
    // Set even when close fails: Linux has released the descriptor by then, and a second close
    // could hit one opened by another thread.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

void WriteAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& what,
              const std::filesystem::path& path) {
  // write may take fewer bytes than asked, so the loop moves on by what was taken; an interrupted
  // call is simply repeated.
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write " + what, path, errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Reads exactly `size` bytes and makes sure the file ends there.
void ReadExactly(int fd, std::uint8_t* data, std::size_t size, const std::string& what,
                 const std::filesystem::path& path) {
  std::size_t done = 0;
  std::uint8_t probe = 0;
  for (;;) {
    // Once all bytes are in, one more read asks for a single byte: at size 10, a file now 12 long
    // yields that byte and fails, while end of file returns 0 and succeeds. Size 0 goes straight
    // to this probe.
    const bool atEnd = done == size;
    const ssize_t got = atEnd ? ::read(fd, &probe, 1) : ::read(fd, data + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read " + what, path, errno);
    }
    if (atEnd) {
      if (got != 0) Fail(what + " grew while being read:", path);
      return;
    }
    if (got == 0) Fail(what + " shrank while being read:", path);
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

void WritePrivateFile(const std::filesystem::path& path, const ByteVector& bytes, Overwrite overwrite,
                      const char* what) {
  const std::string name(what);
  if (path.empty()) throw FileError("refusing to write " + name + ": the path is empty");
  struct stat existing {};
  // stat follows links, so a link to a folder is refused too; lstat below counts even a dangling
  // link as existing.
  if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    Fail("refusing to write " + name + " onto folder", path);
  }
  // This early check only spares the work; link() below decides if a file appears later.
  if (overwrite == Overwrite::Refuse && ::lstat(path.c_str(), &existing) == 0) {
    Fail("refusing to overwrite existing file", path);
  }

  // rename and link cannot cross file systems, so the temporary file shares the target's folder.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  TemporaryFile temporary;
  // Built by appending: g++ 12 at -O3 misreads "." + string as an overlapping copy.
  std::string hidden(".");
  hidden += path.filename().string();
  hidden += ".tmp-XXXXXX";
  temporary.name = (folder / hidden).string();
  // mkostemp creates the file exclusively with mode 0600.
  FileDescriptor fd(::mkostemp(temporary.name.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    // Nothing was created, so the destructor must not unlink this name.
    temporary.name.clear();
    Fail("cannot create a temporary file next to", path, errno);
  }
  // The umask can narrow the creation mode; fchmod sets exactly 0600 regardless.
  if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) Fail("cannot restrict the permissions of", temporary.name, errno);
  WriteAll(fd.get(), bytes.data(), bytes.size(), name, temporary.name);
  // The data must reach the disk before the name does, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd.get()) != 0) Fail("cannot flush " + name, temporary.name, errno);
  if (fd.Close() != 0) Fail("cannot close " + name, temporary.name, errno);
  if (overwrite == Overwrite::Replace) {
    if (::rename(temporary.name.c_str(), path.c_str()) != 0) Fail("cannot move " + name + " into place at", path, errno);
  } else {
    // link() never replaces: a file that appeared meanwhile is left alone.
    if (::link(temporary.name.c_str(), path.c_str()) != 0) {
      if (errno == EEXIST) Fail("refusing to overwrite existing file", path);
      Fail("cannot move " + name + " into place at", path, errno);
    }
  }
  temporary.committed = overwrite == Overwrite::Replace;  // after link() the temporary name still goes
  SyncFolder(folder);
}

ByteVector ReadWholeFile(const std::filesystem::path& path, std::size_t maxSize, const char* what) {
  const std::string name(what);
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) Fail("cannot open " + name, path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) Fail("cannot examine " + name, path, errno);
  if (!S_ISREG(info.st_mode)) Fail(name + " is not a regular file:", path);
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size > maxSize) Fail(name + " is longer than " + std::to_string(maxSize) + " bytes:", path);

  ByteVector bytes(size);
  try {
    ReadExactly(fd.get(), bytes.data(), size, name, path);
  } catch (...) {
    // Part of a key may already be in the buffer, so it is wiped before the exception releases it.
    SecureWipe(bytes.data(), bytes.size());
    throw;
  }
  return bytes;
}

}  // namespace sorvane::tablegen
