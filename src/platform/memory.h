#pragma once

// Threads keep glibc's per-thread arenas as they are: a single arena for all saved a few
// bytes a file once a transfer's lists were lean, and put the interface thread's allocations behind
// the transfer's lock (docs/architecture.md, memory per file).
namespace tavrel::platform {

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
