#pragma once
// The process-wide async task runtime: an executor for tasks and a pool for
// blocking work, kept in one slot that the module fills at initialisation
// and empties at the clean-up of its last environment.
//
// Tasks are continuation-driven state machines, not coroutines: a task is a
// job on the executor that never blocks; where it must wait it hands a
// continuation to a channel (send_async, recv_async, watch_receiver_gone) or
// to an AsyncMutex (lock_async) and returns. A task that waits for several
// things at once derives from WakeableTask (wakeable_task.h). Blocking work
// (a codec body blocking on its channels) runs on the blocking pool. Codec
// work split across threads (parallel framing) runs on the compute pool.

#include <cstddef>

#include "runtime/blocking_pool.h"
#include "runtime/executor.h"
#include "runtime/job.h"
#include "runtime/spawn_result.h"

namespace snapframe::runtime {

struct RuntimeOptions {
  std::size_t worker_threads = 1;
  BlockingPool::Options blocking{};
  std::size_t compute_threads = 1;

  // Worker count from SNAPFRAME_WORKER_THREADS or the processors available,
  // the blocking pool capped at 512 threads, one compute thread per
  // processor available.
  static RuntimeOptions from_environment();
};

// Creates the runtime unless one exists; its threads start with the first
// jobs. Any thread.
void ensure_runtime();
void ensure_runtime(const RuntimeOptions& options);

// Takes the runtime out of the slot and shuts it down: workers finish the
// job they are running and are joined; jobs not yet started (tasks and
// blocking jobs) are destroyed without running, which drops the channel
// handles they hold and so wakes whoever waits on the other side. Running
// blocking jobs are not waited for. Does nothing when there is no runtime.
// Must not be called from a runtime thread.
void shutdown_runtime();

bool runtime_exists();

// Spawns a task. On a worker thread it goes to that worker's executor (and
// is dropped if that executor is shutting down); elsewhere to the runtime in
// the slot. No runtime there is a fatal error. As Executor::spawn.
SpawnResult spawn(Job task);

// Spawns blocking work on the runtime's pool; no runtime is a fatal error,
// except on a worker of a runtime being shut down, where the job is dropped.
// As BlockingPool::spawn.
SpawnResult spawn_blocking(Job job);

// Runs `job` on the compute pool: one thread per processor for the whole
// process, however many streams ask, started with the first job. Stopped,
// with the job destroyed, when there is no runtime: the caller does the work
// itself. Jobs must not block. Any thread.
SpawnResult spawn_compute(Job job);

// Threads of the compute pool (1 when there is no runtime): more helpers
// than this cannot run at once.
std::size_t compute_thread_count();

// The executor continuations should run on: the calling worker's own, or the
// slot's. No runtime is a fatal error.
ExecutorHandle runtime_executor();

}  // namespace snapframe::runtime
