// A completion counts in sorvane_completions_running() until the library has
// done all it does for it: every block that libsorvane-c.so's own code frees
// on the completion's pool thread after the completion function has returned
// is freed while the count is still above 0.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>

#include "LoadedInterface.h"
#include "WatchedFrees.h"

namespace capi_loaded_test {
namespace {

using namespace std::chrono_literals;

int EncryptAsyncWatchingTheFrees() {
  void* library = dlopen(SORVANE_C_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!library) return NotLoaded;
  if (!WatchFreesOf(library)) return EntryMissing;
  // Long enough to end on the pool, so that the completion runs there.
  if (const int step = EncryptAsyncAndWaitUntilNoneCounted(library, 4u << 20); step != Done) return step;
  std::this_thread::sleep_for(300ms);  // frees that come after the count has fallen come meanwhile
  if (WatchedFrees() == 0) return NothingWatched;
  return UncountedFrees() == 0 ? Done : FreedUncounted;
}

TEST(CInterfaceCompletionsRunning, EveryFreeOfTheLibrarysOwnForACompletionComesBeforeTheCountFalls) {
  MakeTable();
  EXPECT_EQ(InChild(EncryptAsyncWatchingTheFrees), "exit 0")
      << "exit " << NothingWatched << ": no free watched; exit " << FreedUncounted << ": a free after the count fell";
}

}  // namespace
}  // namespace capi_loaded_test
