#pragma once
// Giving back large allocations without paying for it on the calling thread:
// freeing a few hundred kilobytes makes the allocator hand pages back to the
// system (madvise or munmap, and the TLB flushes they send to every thread
// of the process), which on the JavaScript thread is time that thread owes
// its streams.

namespace snapframe::runtime {

// Frees `allocation` (from malloc) on the compute pool, in batches: waking
// a pool thread costs about as much as the free, so one wake serves a whole
// batch, and at most a batch less one waits for the next. Frees here when
// the pool cannot take the job (no runtime, shutting down, no thread). Any thread.
void free_off_thread(void* allocation) noexcept;

}  // namespace snapframe::runtime
