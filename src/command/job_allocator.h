#pragma once
// The command's job takes its buffers (input pieces, framed or decoded
// groups) from malloc on a dozen threads at once. glibc hands each one of
// 128 KiB or more its own mapping and unmaps it when freed; the first touch
// of a fresh mapping, a mapping made and one unmapped all take the process's
// memory-map lock, so at the start of a job, while the first window of
// buffers is made, the threads spend much of their time waiting for it
// (a job on 8 threads ran at about half speed for its first 40 to 70 ms,
// and a cold job took a third longer than a warm one). The command owns
// its process and exits after the job: there, buffers come from the heaps,
// which grow in large steps and are kept until the end.

namespace snapframe::command {

// Once per process; a no-op where the C library is not glibc.
void keep_job_memory_mapped() noexcept;

}  // namespace snapframe::command
