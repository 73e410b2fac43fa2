// An application's use of the component: load it, create a cipher object,
// prepare it with a cipher table, encrypt, once with .get() and once with
// co_await. Usage: sorvane_consumer TABLE MESSAGE
#include <coroutine>
#include <cstdio>
#include <exception>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "ombrel/Sorvane.h"

namespace {

// The smallest coroutine type to co_await in: it runs at once and hands its
// result to a std::future.
template <class T>
struct Task {
  struct promise_type {
    std::promise<T> result;
    Task get_return_object() { return Task{result.get_future()}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_value(T value) { result.set_value(std::move(value)); }
    void unhandled_exception() { result.set_exception(std::current_exception()); }
  };
  std::future<T> future;
};

Task<std::string> EncryptAwaiting(const Ombrel::Sorvane& sorvane, std::vector<std::uint8_t> data) {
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
    const std::string awaited = EncryptAwaiting(sorvane, data).future.get();
    std::printf("%s\n", blocking.c_str());
    return blocking == awaited ? 0 : 1;
  } catch (const ombrel::hresult_error& e) {
    std::fprintf(stderr, "0x%08X %s\n", static_cast<unsigned>(e.code()), ombrel::to_string(e.message().view()).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  return 1;
}
