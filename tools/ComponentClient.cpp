/*
 * Finds the component library, loads it and has it prepare a table and encrypt one message.
 * LocateComponent only chooses a path; whether it can be loaded shows in EncryptWithComponent. The
 * ByteVector overload wraps its data in a runtime buffer and hands over to the other one, and both
 * turn the runtime's hresult_error into ComponentError.
 */
#include "tools/ComponentClient.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>

#include "ombrel/Sorvane.h"
#include "tools/TableLookalike.h"

namespace sorvane::tools {
namespace {

constexpr const char* LibraryName = "libsorvane.so";

std::filesystem::path ExecutableFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

}  // namespace

std::string LocateComponent(const std::optional<std::string>& option) {
  if (option) return *option;
  // A variable that is set but empty counts as not set.
  if (const char* fromEnvironment = std::getenv("SORVANE_COMPONENT"); fromEnvironment && *fromEnvironment) {
    return fromEnvironment;
  }
  // For /usr/bin/sorvane the candidates are /usr/bin/libsorvane.so, then the same name in
  // SORVANE_INSTALL_LIBDIR under /usr.
  const std::filesystem::path folder = ExecutableFolder();
  // Next to the program in a build tree; the library folder beside bin/ once installed.
  for (const std::filesystem::path& candidate :
       {folder / LibraryName, folder.parent_path() / SORVANE_INSTALL_LIBDIR / LibraryName}) {
    // With an error_code a folder that cannot be examined counts as no match instead of throwing,
    // and the search goes on.
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
  }
  return (folder / LibraryName).string();  // the loader's message then names where it looked
}

ombrel::hstring EncryptWithComponent(const std::string& componentPath, const ByteVector& table,
                                     ombrel::com_ptr<ombrel::IBuffer> data) {
  try {
    const auto library = ombrel::component_library::load(componentPath);
    const Ombrel::Sorvane sorvane = Ombrel::Sorvane::Create(library);
    // An inner try, so that only a refused table gets the hint about the table file. The
    // ComponentError thrown here is no hresult_error and passes the outer handler unchanged.
    try {
      sorvane.PrepareAsync(table).get();
    } catch (const ombrel::hresult_error& e) {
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
    buffer = ombrel::make_buffer(data);
  } catch (const ombrel::hresult_error& e) {
    throw ComponentError(e.code(), ombrel::to_string(e.message().view()));
  }
  // Moving the pointer leaves no reference in this function, so the other overload can really let
  // go of the buffer before it waits.
  return ombrel::to_string(EncryptWithComponent(componentPath, table, std::move(buffer)).view());
}

}  // namespace sorvane::tools
