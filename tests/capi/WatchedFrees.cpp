/*
 * Counts the frees made by one library's code, recognised by the return address of operator
 * delete. WatchFreesOf finds the library's executable range and its count function and stores
 * both; until then Watch ignores every free. After that, operator delete reports to Watch before
 * it frees, and Watch counts the calls from that range on a pool thread whose completion function
 * has returned.
 */
#include "WatchedFrees.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "LoadedInterface.h"

namespace capi_loaded_test {
namespace {

// The code of the watched library, and its count.
std::atomic<std::uintptr_t> codeStart{0};
std::atomic<std::uintptr_t> codeEnd{0};
std::atomic<decltype(&sorvane_completions_running)> countNow{nullptr};
std::atomic<std::size_t> watched{0};
std::atomic<std::size_t> uncounted{0};

struct Range {
  std::uintptr_t base;
  // Starts as an empty range that min and max widen, so an object without executable segments
  // leaves start >= end, which WatchFreesOf rejects.
  std::uintptr_t start = UINTPTR_MAX;
  std::uintptr_t end = 0;
};

// The executable segments of the object loaded at `range->base`.
int FindCode(dl_phdr_info* info, std::size_t, void* data) {
  auto* range = static_cast<Range*>(data);
  if (info->dlpi_addr != range->base) return 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
    range->start = std::min<std::uintptr_t>(range->start, info->dlpi_addr + segment.p_vaddr);
    range->end = std::max<std::uintptr_t>(range->end, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
  }
  return 1;
}

}  // namespace

bool WatchFreesOf(void* library) {
  link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map) return false;
  Range range{map->l_addr};
  if (dl_iterate_phdr(FindCode, &range) != 1 || range.start >= range.end) return false;
  codeStart = range.start;
  codeEnd = range.end;
  // Stored last: Watch reads this pointer first, so a thread that sees it set also sees the range.
  countNow = reinterpret_cast<decltype(&sorvane_completions_running)>(dlsym(library, "sorvane_completions_running"));
  return countNow.load() != nullptr;
}

std::size_t WatchedFrees() noexcept { return watched.load(); }
std::size_t UncountedFrees() noexcept { return uncounted.load(); }

namespace {

void Watch(const void* caller) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(caller);
  const auto count = countNow.load();
  if (!count || !CompletionReturnedOnThisPoolThread() || address < codeStart.load() || address >= codeEnd.load()) {
    return;
  }
  watched.fetch_add(1);
  if (count() == 0) uncounted.fetch_add(1);
}

}  // namespace
}  // namespace capi_loaded_test

void* operator new(std::size_t size) {
  // Pairs with the free in operator delete. Size 0 asks for 1 byte because malloc(0) may return
  // null, which would throw here.
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}

// Not inlined, so that the return address is the caller's.
__attribute__((noinline)) void operator delete(void* block) noexcept {
  capi_loaded_test::Watch(__builtin_return_address(0));
  std::free(block);
}

__attribute__((noinline)) void operator delete(void* block, std::size_t) noexcept {
  // Repeats the body instead of calling the unsized form, which would then see a return address in
  // this function and not in the library.
  capi_loaded_test::Watch(__builtin_return_address(0));
  std::free(block);
}
