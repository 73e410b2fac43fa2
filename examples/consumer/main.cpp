// An application's use of the component: load it, create a cipher object,
// prepare it with a cipher table, encrypt, once with .get() and once with
// co_await. Usage: sorvane_consumer TABLE MESSAGE
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ombrel/Sorvane.h"

namespace {

// A coroutine: it goes on after co_await on the component's pool thread that
// ended the encryption.
ombrel::task<std::string> EncryptAwaiting(Ombrel::Sorvane sorvane, std::vector<std::uint8_t> data) {
  const ombrel::hstring text = co_await sorvane.EncryptAsync(data);
  co_return ombrel::to_string(text.view());
}

std::vector<std::uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TABLE MESSAGE\n", argv[0]);
    return 2;
  }
  try {
    const auto library = ombrel::component_library::load(SORVANE_COMPONENT_PATH);
    const Ombrel::Sorvane sorvane = Ombrel::Sorvane::Create(library);
    sorvane.PrepareAsync(ReadFile(argv[1])).get();

    const std::string message = argv[2];
    const std::vector<std::uint8_t> data(message.begin(), message.end());
    const std::string blocking = ombrel::to_string(sorvane.EncryptAsync(data).get().view());
    const std::string awaited = EncryptAwaiting(sorvane, data).get();
    std::printf("%s\n", blocking.c_str());
    return blocking == awaited ? 0 : 1;
  } catch (const std::exception& e) {  // an hresult_error: "0x80040203 Failed to load table: ..."
    std::fprintf(stderr, "%s\n", e.what());
  }
  return 1;
}
