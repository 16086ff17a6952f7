#pragma once

namespace tavrel::platform {

// Keeps every thread's allocations in one heap. By default each thread that allocates while another
// holds the heap gets an arena of its own, and what one arena frees only that arena reuses: a
// transfer's phases (the walk, the registration, the answer, the file loop, the completion) run on
// different threads, so each phase's transient lists took fresh pages and the peak was the sum of
// them rather than the largest. Call first thing in main, before any other thread starts.
void useOneHeapArena() noexcept;

// Hands the pages of freed heap memory back to the system. After a phase that built and dropped a
// large transient structure (a walk of a hundred thousand files, a register body and its answer),
// its pages stay resident until reused; handing them back keeps the program at rest to what it
// holds. A few milliseconds.
void releaseFreedMemory() noexcept;

// Keeps blocks of a mebibyte or more (such as the transport's upload buffers) out of the threads'
// arenas: each is mapped when allocated and unmapped when freed. Left to itself, the allocator
// raises that bound to the largest block freed so far, after which such blocks come from the arena
// of whichever thread asks and stay there once freed: with dozens of threads sending, tens of
// mebibytes that no thread reuses. Process-wide; any thread, any number of times.
void keepLargeBlocksMapped() noexcept;

}  // namespace tavrel::platform
