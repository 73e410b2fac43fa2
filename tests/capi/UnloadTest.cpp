// A host may unload libsorvane-c.so once each completion it started has begun
// and sorvane_completions_running() is 0, while a pool thread may still be on
// its way out of the library's code: the library must stay mapped.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>

#include "LoadedInterface.h"

namespace capi_loaded_test {
namespace {

using namespace std::chrono_literals;

// Long enough that the pool thread is still freeing the text's copies when a
// host that closes as early as it may has closed the library; less under
// ThreadSanitizer, which makes the cipher itself many times slower.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t LargeData = 8u << 20;
#else
constexpr std::size_t LargeData = 64u << 20;
#endif

// Closes the library as soon as the host may, then lives on while the pool
// thread that ran the completion finishes.
int EncryptAsyncThenUnload() {
  if (!OnOneProcessor()) return NoProcessor;
  void* library = dlopen(SORVANE_C_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!library) return NotLoaded;
  if (const int step = EncryptAsyncAndWaitUntilNoneCounted(library, LargeData); step != Done) return step;
  if (dlclose(library) != 0) return CloseFailed;
  std::this_thread::sleep_for(500ms);  // the pool thread frees the text and the handler meanwhile
  return Done;
}

TEST(CInterfaceUnload, ClosingOnceNoCompletionIsCountedLeavesThePoolThreadItsCode) {
  MakeTable();
  for (int run = 0; run < 6; ++run) EXPECT_EQ(InChild(EncryptAsyncThenUnload), "exit 0") << "run " << run;
}

// The C interface used on a thread that has ended, then closed: looking for
// it without loading it (RTLD_NOLOAD) still finds it.
int UseThenCloseAndFindAgain() {
  void* library = dlopen(SORVANE_C_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!library) return NotLoaded;
  if (const int step = EncryptAsyncAndWaitUntilNoneCounted(library, 1000); step != Done) return step;
  if (dlclose(library) != 0) return CloseFailed;
  void* again = dlopen(SORVANE_C_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (!again) return Unmapped;
  dlclose(again);
  return Done;
}

TEST(CInterfaceUnload, TheLibraryStaysMappedAfterTheHostClosesIt) {
  MakeTable();
  EXPECT_EQ(InChild(UseThenCloseAndFindAgain), "exit 0") << "exit " << Unmapped << ": unmapped on close";
}

}  // namespace
}  // namespace capi_loaded_test
