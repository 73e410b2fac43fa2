#include "fileio/PrivateFile.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "fileio/FileDescriptor.h"
#include "fileio/RemoveOnSignal.h"
#include "fileio/FileError.h"

namespace sorvane::fileio {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& action, const fs::path& path, int error) {
  throw FileError(action + " '" + path.string() + "': " + std::strerror(error));
}

[[noreturn]] void Fail(const std::string& action, const fs::path& path) {
  throw FileError(action + " '" + path.string() + "'");
}

[[noreturn]] void RefuseExisting(const fs::path& path) {
  throw ExistingFileError("refusing to overwrite existing file '" + path.string() + "'");
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& what, const fs::path& path) {
  if (const int error = WriteWhole(fd, data, size)) Fail("cannot write " + what, path, error);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What is at the output path, and so how it is written.
enum class Target { New, Regular, Link, Folder, Stream, StandardOutput, StandardError };

[[noreturn]] void RefuseLink(const std::string& what, const fs::path& path, const std::string& reason) {
  throw FileError("refusing to write " + what + " in place of the link '" + path.string() + "': " + reason);
}

fs::path FolderOf(const fs::path& name) { return name.has_parent_path() ? name.parent_path() : fs::path("."); }

// Whether `folder`, or the nearest of its ancestors that exists, is a /proc
// file system, where a process's descriptors have their names.
bool InProcessFiles(fs::path folder, const std::string& what, const fs::path& path) {
  for (;;) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) == 0) return info.f_type == PROC_SUPER_MAGIC;
    if (errno != ENOENT && errno != ENOTDIR) {
      RefuseLink(what, path, std::string("it cannot be followed: ") + std::strerror(errno));
    }
    const fs::path up = FolderOf(folder);
    if (up == folder) return false;
    folder = up;
  }
}

// Where the links from `path` lead, one at a time: the first name on the way
// that is a descriptor's (/dev/stdout and /dev/fd/N lead into /proc), else
// the name at which the chain ends.
struct LinkEnd {
  fs::path name;
  bool descriptor;
};

LinkEnd FollowLinks(const fs::path& path, const std::string& what) {
  fs::path name = path;
  for (int hop = 0; hop < 40; ++hop) {  // the kernel's own limit on links in a row
    if (InProcessFiles(FolderOf(name), what, path)) return {name, true};
    struct stat own {};
    if (::lstat(name.c_str(), &own) != 0) {
      if (errno == ENOENT) return {name, false};
      RefuseLink(what, path, std::string("it cannot be followed: ") + std::strerror(errno));
    }
    if (!S_ISLNK(own.st_mode)) return {name, false};
    std::string target(PATH_MAX, '\0');
    const ssize_t size = ::readlink(name.c_str(), target.data(), target.size());
    if (size < 0 || static_cast<std::size_t>(size) == target.size()) {
      RefuseLink(what, path, std::string("it cannot be followed: ") + std::strerror(size < 0 ? errno : ENAMETOOLONG));
    }
    target.resize(static_cast<std::size_t>(size));
    name = fs::path(target).is_absolute() ? fs::path(target) : FolderOf(name) / target;
  }
  RefuseLink(what, path, std::string("it cannot be followed: ") + std::strerror(ELOOP));
}

// A link is replaced only when it leads to a regular file of its own or to
// nothing at all. One whose target cannot be reached (a closed descriptor as
// /dev/stdout, a loop, a folder that cannot be searched) or that names a
// descriptor is refused: replacing it could put secret bytes in place of a
// system's /dev/stdout.
Target Examine(const fs::path& path, const std::string& what) {
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) {
    if (errno != ENOENT) Fail("cannot examine", path, errno);
    if (InProcessFiles(FolderOf(path), what, path)) {
      throw FileError("refusing to write " + what + " to '" + path.string() + "': a file descriptor that is not open");
    }
    return Target::New;
  }
  if (S_ISDIR(own.st_mode)) return Target::Folder;
  if (S_ISREG(own.st_mode)) return Target::Regular;
  if (!S_ISLNK(own.st_mode)) return Target::Stream;
  struct stat followed {};
  if (::stat(path.c_str(), &followed) != 0) {
    if (errno != ENOENT) RefuseLink(what, path, std::string("it cannot be followed: ") + std::strerror(errno));
    const LinkEnd end = FollowLinks(path, what);
    if (end.descriptor) RefuseLink(what, path, "it leads to '" + end.name.string() + "', a file descriptor that is not open");
    return Target::Link;  // dangling: nothing is at its target; the link is replaced, never followed
  }
  // /dev/stdout, /proc/self/fd/1 and the like: the descriptor itself, at its own offset.
  struct stat standard {};
  if (::fstat(STDOUT_FILENO, &standard) == 0 && SameFile(standard, followed)) return Target::StandardOutput;
  if (::fstat(STDERR_FILENO, &standard) == 0 && SameFile(standard, followed)) return Target::StandardError;
  if (S_ISDIR(followed.st_mode)) return Target::Folder;
  if (!S_ISREG(followed.st_mode)) return Target::Stream;
  const LinkEnd end = FollowLinks(path, what);
  if (end.descriptor) {
    RefuseLink(what, path, "it leads to the file descriptor '" + end.name.string() + "', not to a file of its own");
  }
  return Target::Link;
}

// A FIFO, terminal or device, opened to be written in place.
FileDescriptor OpenStream(const fs::path& path, const std::string& what) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) Fail("cannot open " + what, path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) Fail("cannot examine " + what, path, errno);
  // Swapped for a regular file since it was examined: never written in place.
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) Fail(what + " changed while being opened:", path);
  return fd;
}

// A fresh hidden name of fixed, short length in `folder`: never longer than a
// name the folder can hold, whatever the length of the final one.
std::string TemporaryName(const fs::path& folder) {
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uint64_t bits = 0;
  if (::getentropy(&bits, sizeof bits) != 0) bits = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u;
  std::string name = ".sorvane-";
  for (int i = 0; i < 8; ++i, bits /= 62) name += Letters[bits % 62];
  return (folder / name).string();
}

// Makes a new name in `folder` with `create` (false when the name exists).
// The name is registered for removal on a signal before it exists, so that
// no signal, on any thread, can come between its creation and its registration.
template <typename Create>
std::pair<std::string, RemoveOnSignal> MakeTemporaryName(const fs::path& folder, const fs::path& path, Create create) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryName(folder);
    RemoveOnSignal cleanup(name);
    if (create(name)) return {std::move(name), std::move(cleanup)};
  }
  Fail("cannot find a free temporary name next to", path);
}

// Gives the unnamed file `fd` the name `path`; false when the name exists.
bool LinkUnnamed(int fd, const fs::path& path, const fs::path& reported, const std::string& what) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;  // no /proc
  if (errno == EEXIST) return false;
  Fail("cannot move " + what + " into place at", reported, errno);
}

// The private file, unnamed until it is complete, or named and cleaned up.
class PendingFile {
 public:
  PendingFile(const fs::path& folder, const fs::path& path, const std::string& what) : path_(path), what_(what) {
    fd_ = FileDescriptor(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (fd_.get() >= 0) return;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      Fail("cannot create " + what + " in the folder of", path, errno);
    }
    // The file system refuses unnamed files: a named one, removed on a signal.
    std::tie(name_, cleanup_) = MakeTemporaryName(folder, path, [&](const std::string& name) {
      fd_ = FileDescriptor(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
      if (fd_.get() >= 0) return true;
      if (errno == EEXIST) return false;
      Fail("cannot create a temporary file next to", path, errno);
    });
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  int Descriptor() const { return fd_.get(); }

  // Owner-only, whatever the umask gave: before any byte is written.
  void Restrict() {
    if (::fchmod(fd_.get(), S_IRUSR | S_IWUSR) != 0) Fail("cannot restrict the permissions of", path_, errno);
  }

  void Flush() {
    if (::fsync(fd_.get()) != 0) Fail("cannot flush " + what_, path_, errno);
  }

  // Gives the file its final name unless that exists; false if it does.
  bool LinkAsNew() {
    if (name_.empty()) return LinkUnnamed(fd_.get(), path_, path_, what_);
    if (::link(name_.c_str(), path_.c_str()) != 0) {  // link() never replaces
      if (errno == EEXIST) return false;
      Fail("cannot move " + what_ + " into place at", path_, errno);
    }
    // The temporary name goes at once, not when the file is closed.
    ::unlink(name_.c_str());
    name_.clear();
    cleanup_.Release();
    return true;
  }

  // Puts the file in place of whatever has the final name.
  void Replace(const fs::path& folder) {
    if (name_.empty()) {
      // Named only for the moment of the rename, and removed on a signal meanwhile.
      std::tie(name_, cleanup_) = MakeTemporaryName(
          folder, path_, [&](const std::string& name) { return LinkUnnamed(fd_.get(), name, path_, what_); });
    }
    if (::rename(name_.c_str(), path_.c_str()) != 0) Fail("cannot move " + what_ + " into place at", path_, errno);
    name_.clear();
    cleanup_.Release();
  }

  void Close() {
    if (fd_.Close() != 0) Fail("cannot close " + what_, path_, errno);
  }

 private:
  fs::path path_;
  std::string what_;
  FileDescriptor fd_;
  std::string name_;  // the temporary name, while there is one
  RemoveOnSignal cleanup_;
};

}  // namespace

// Where the pieces go: a standard stream's descriptor, a stream opened in
// place, or a private file that has no name until it is committed.
struct PrivateOutput::Pending {
  fs::path path;
  std::string what;
  Target target = Target::New;
  Overwrite overwrite = Overwrite::Refuse;
  int fd = -1;
  FileDescriptor stream;
  std::optional<PendingFile> file;
};

PrivateOutput::PrivateOutput(const fs::path& path, Overwrite overwrite, const char* what)
    : pending_(std::make_unique<Pending>()) {
  Pending& out = *pending_;
  out.path = path;
  out.what = what;
  out.overwrite = overwrite;
  if (path.empty()) throw FileError("refusing to write " + out.what + ": the path is empty");
  out.target = Examine(path, out.what);
  switch (out.target) {
    case Target::Folder:
      Fail("refusing to write " + out.what + " onto folder", path);
    case Target::StandardOutput:
      out.fd = STDOUT_FILENO;
      return;
    case Target::StandardError:
      out.fd = STDERR_FILENO;
      return;
    case Target::Stream:
      out.stream = OpenStream(path, out.what);
      out.fd = out.stream.get();
      return;
    case Target::Regular:
    case Target::Link:
      if (overwrite == Overwrite::Refuse) RefuseExisting(path);
      break;
    case Target::New:
      break;
  }
  out.file.emplace(FolderOf(path), path, out.what);
  out.file->Restrict();
  out.fd = out.file->Descriptor();
}

PrivateOutput::~PrivateOutput() = default;

void PrivateOutput::Write(const std::uint8_t* data, std::size_t size) {
  WriteAll(pending_->fd, data, size, pending_->what, pending_->path);
}

void PrivateOutput::Commit() {
  Pending& out = *pending_;
  if (out.target == Target::StandardOutput || out.target == Target::StandardError) return;
  if (out.target == Target::Stream) {
    if (out.stream.Close() != 0) Fail("cannot close " + out.what, out.path, errno);
    return;
  }
  const fs::path folder = FolderOf(out.path);
  PendingFile& file = *out.file;
  file.Flush();
  if (out.target == Target::New || out.overwrite == Overwrite::Refuse) {
    if (!file.LinkAsNew()) {
      if (out.overwrite == Overwrite::Refuse) RefuseExisting(out.path);
      file.Replace(folder);  // it appeared meanwhile
    }
  } else {
    file.Replace(folder);
  }
  file.Close();
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {  // the name is in place; without this only its durability is less certain
    ::fsync(folderFd);
    ::close(folderFd);
  }
}

void WritePrivateFile(const fs::path& path, const ByteVector& bytes, Overwrite overwrite, const char* what) {
  PrivateOutput output(path, overwrite, what);
  output.Write(bytes.data(), bytes.size());
  output.Commit();
}

}  // namespace sorvane::fileio
