#include "platform/memory.h"

#include <malloc.h>

namespace tavrel::platform {

void useOneHeapArena() noexcept { ::mallopt(M_ARENA_MAX, 1); }

void releaseFreedMemory() noexcept { ::malloc_trim(0); }

}  // namespace tavrel::platform
