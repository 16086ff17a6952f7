#include "platform/memory.h"

#include <malloc.h>

namespace tavrel::platform {

namespace {

// Under AddressSanitizer or ThreadSanitizer every allocation goes to the sanitizer's own allocator,
// and glibc's heap holds nothing of ours. Touching it anyway initialises it on whichever thread asks
// first, and two workers doing that at once leave its bookkeeping one thread short: glibc then aborts
// at the second one's exit. So with a sanitizer these calls do nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kHeapIsGlibcs = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kHeapIsGlibcs = false;
#else
constexpr bool kHeapIsGlibcs = true;
#endif
#else
constexpr bool kHeapIsGlibcs = true;
#endif

}  // namespace

void releaseFreedMemory() noexcept {
  if constexpr (kHeapIsGlibcs) ::malloc_trim(0);
}

void keepLargeBlocksMapped() noexcept {
  if constexpr (kHeapIsGlibcs) {
    static const bool kept = ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024) == 1;
    (void)kept;
  }
}

}  // namespace tavrel::platform
