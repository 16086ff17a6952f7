#pragma once

namespace tavrel::platform {

// Hands the pages of freed heap memory back to the system, in every thread's arena. The allocator
// keeps what a thread freed for that thread's next allocations; after a phase that built and
// dropped a large transient structure (a walk of a hundred thousand files, a register body and its
// answer), the next phase runs on other threads and would never reuse it. A few milliseconds.
void releaseFreedMemory() noexcept;

// Keeps blocks of a mebibyte or more (such as the transport's upload buffers) out of the threads'
// arenas: each is mapped when allocated and unmapped when freed. Left to itself, the allocator
// raises that bound to the largest block freed so far, after which such blocks come from the arena
// of whichever thread asks and stay there once freed: with dozens of threads sending, tens of
// mebibytes that no thread reuses. Process-wide; any thread, any number of times.
void keepLargeBlocksMapped() noexcept;

}  // namespace tavrel::platform
