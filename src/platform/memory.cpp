#include "platform/memory.h"

#include <malloc.h>

namespace tavrel::platform {

void useOneHeapArena() noexcept { ::mallopt(M_ARENA_MAX, 1); }

void releaseFreedMemory() noexcept { ::malloc_trim(0); }

void keepLargeBlocksMapped() noexcept {
  static const bool kept = ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024) == 1;
  (void)kept;
}

}  // namespace tavrel::platform
