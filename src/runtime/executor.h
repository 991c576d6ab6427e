#pragma once
// A fixed set of worker threads draining one FIFO queue of jobs. Jobs must
// not block: anything that waits registers a continuation instead (see
// channel.h, async_mutex.h, wakeable_task.h), and blocking work goes to the
// BlockingPool.

#include <cstddef>
#include <memory>

#include "runtime/job.h"
#include "runtime/spawn_result.h"
#include "runtime/thread_start.h"

namespace snapframe::runtime {

namespace detail {
class ExecutorState;
}

inline constexpr const char* kTaskThreadName = "snappy-task";

// A non-owning way to spawn on an executor, kept by parked continuations.
// It never keeps the executor alive: once the executor has shut down, spawn
// destroys the job instead of running it, so a wake-up that arrives late is
// dropped cleanly.
class ExecutorHandle {
 public:
  ExecutorHandle() = default;

  // Queues `job`. Stopped when the executor has shut down or the handle is
  // empty; NoThread when not one of the workers could be started. Any thread.
  SpawnResult spawn(Job job) const;

  // The executor whose worker is running the calling thread; empty on any
  // other thread.
  static ExecutorHandle current();

 private:
  friend class Executor;
  explicit ExecutorHandle(std::weak_ptr<detail::ExecutorState> state) : state_(std::move(state)) {}
  std::weak_ptr<detail::ExecutorState> state_;
};

// True on a worker thread of any executor.
bool on_worker_thread();

class Executor {
 public:
  // `worker_count` threads (at least one), started with the first job. When
  // the system refuses some, the executor runs with those it got; when it
  // refuses all, that job is refused and the next one tries again. Threads
  // are named `thread_name` and their index.
  explicit Executor(std::size_t worker_count, ThreadStarter start_thread = start_system_thread,
                    const char* thread_name = kTaskThreadName);
  ~Executor();

  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // As ExecutorHandle::spawn.
  SpawnResult spawn(Job job) { return handle().spawn(std::move(job)); }
  ExecutorHandle handle() const { return ExecutorHandle(state_); }
  std::size_t worker_count() const;

  // True from the moment shutdown begins.
  bool stopping() const;

  // Refuses new jobs, lets each worker finish the job it is running, joins
  // the workers, then destroys the jobs that never ran (their destructors may
  // spawn; that is refused too). Idempotent. Calling it from one of this
  // executor's own workers would wait for itself, so that ends the process.
  void shutdown();

 private:
  std::shared_ptr<detail::ExecutorState> state_;
};

}  // namespace snapframe::runtime
