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

}  // namespace tavrel::platform
