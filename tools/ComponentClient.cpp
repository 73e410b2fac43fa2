/*
 * Finds the component library, loads it and runs one encryption through it, turning the
 * projection's hresult_error into ComponentError on the way. LocateComponent only picks a path;
 * LoadComponent opens it, and when the module is not found LoadHint uses the disk and the loader's
 * message to explain why. EncryptWithComponent then loads, creates, prepares and encrypts in that
 * order, waiting for the preparation before it starts the encryption. Its ByteVector overload
 * wraps the data in a runtime buffer and passes that to the other overload.
 */
#include "tools/ComponentClient.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>

#include "ombrel/Sorvane.h"
#include "tools/CommandLine.h"
#include "tools/TableLookalike.h"

namespace sorvane::tools {
namespace {

constexpr const char* LibraryName = "libsorvane.so";

// Follows the kernel's link to the running program, so the answer does not depend on how the
// program was invoked; a link that cannot be read gives an empty path instead of an exception.
std::filesystem::path ExecutableFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

// What a user can do when the loader cannot load `path`, given its message.
std::string LoadHint(const std::string& path, const std::string& message) {
  const std::string takes = "--component and SORVANE_COMPONENT take the path of " + std::string(LibraryName);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    return path.find('/') == std::string::npos
               ? "there is no '" + path + "' here, and the system's loader finds none in its folders " +
                     "(LD_LIBRARY_PATH and the system's); " + takes
               : "there is no component at '" + path + "'; " + takes;
  }
  // "PATH: NAME: cannot open shared object file: ..." names a library the component needs.
  const std::string own = path + ": ";
  // With path "/a/libsorvane.so", the message "/a/libsorvane.so: libx.so.1: cannot open shared
  // object file: ..." loses its own prefix, and the text before the marker is "libx.so.1". If the
  // message is about the path itself, the rest starts with "cannot open", the marker's leading
  // colon is not found, and the last hint applies.
  const std::string rest = message.rfind(own, 0) == 0 ? message.substr(own.size()) : message;
  const std::size_t needed = rest.find(": cannot open shared object file");
  if (needed != std::string::npos && needed > 0) {
    return "the component needs " + rest.substr(0, needed) +
           ", which the loader finds neither beside it nor in LD_LIBRARY_PATH or the system's folders";
  }
  return "'" + path + "' is no component this system can load; " + takes;
}

}  // namespace

std::string LocateComponent(const std::optional<std::string>& option) {
  const char* fromEnvironment = std::getenv("SORVANE_COMPONENT");
  // An empty SORVANE_COMPONENT counts as unset; a given option wins over the variable.
  if (option || (fromEnvironment && *fromEnvironment)) {
    const std::string named = option ? *option : fromEnvironment;
    // The loader searches its own folders for a name without a slash, never the current one.
    std::error_code error;
    // The added "./" puts a slash in the name, which makes the loader open that very file instead
    // of searching for it.
    if (named.find('/') == std::string::npos && std::filesystem::exists(named, error)) return "./" + named;
    return named;
  }
  const std::filesystem::path folder = ExecutableFolder();
  // Next to the program in a build tree; the library folder beside bin/ once installed.
  const std::filesystem::path candidates[] = {folder / LibraryName,
                                              folder.parent_path() / SORVANE_INSTALL_LIBDIR / LibraryName};
  for (const std::filesystem::path& candidate : candidates) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
  }
  throw WorkError("no component: there is no " + std::string(LibraryName) + " in " + folder.string() + " or " +
                      candidates[1].parent_path().lexically_normal().string(),
                  "name the component with --component PATH or SORVANE_COMPONENT=PATH");
}

ombrel::component_library LoadComponent(const std::string& path) {
  try {
    return ombrel::component_library::load(path);
  } catch (const ombrel::hresult_error& e) {
    const std::string message = ombrel::to_string(e.message().view());
    // LoadHint speaks only of missing or unloadable files, so other codes go out with an empty
    // hint.
    throw ComponentError(e.code(), message, e.code() == ombrel::hr::module_not_found ? LoadHint(path, message) : "");
  }
}

ombrel::hstring EncryptWithComponent(const std::string& componentPath, const ByteVector& table,
                                     ombrel::com_ptr<ombrel::IBuffer> data) {
  try {
    const auto library = LoadComponent(componentPath);
    const Ombrel::Sorvane sorvane = Ombrel::Sorvane::Create(library);
    try {
      sorvane.PrepareAsync(table).get();
    } catch (const ombrel::hresult_error& e) {
      // Only a failed preparation can be blamed on the table, hence the inner handler. The
      // ComponentError thrown here, like the one from LoadComponent, is no hresult_error, so it
      // passes the outer handler with its hint intact.
      throw ComponentError(e.code(), ombrel::to_string(e.message().view()), DescribeNonTable(table, "the --table file"));
    }
    const auto encryption = sorvane.EncryptAsync(data.get());
    data = nullptr;  // the operation keeps it as long as it needs it, and no longer
    return encryption.get();
  } catch (const ombrel::hresult_error& e) {
    throw ComponentError(e.code(), ombrel::to_string(e.message().view()));
  }
}

std::string EncryptWithComponent(const std::string& componentPath, const ByteVector& table, const ByteVector& data) {
  ombrel::com_ptr<ombrel::IBuffer> buffer;
  try {
    // The buffer is made before the other overload is entered, outside its handler, so a failure
    // here needs its own translation.
    buffer = ombrel::make_buffer(data);
  } catch (const ombrel::hresult_error& e) {
    throw ComponentError(e.code(), ombrel::to_string(e.message().view()));
  }
  return ombrel::to_string(EncryptWithComponent(componentPath, table, std::move(buffer)).view());
}

}  // namespace sorvane::tools
