#pragma once
// Threads for work that blocks (a codec body waiting on its channels): one
// thread per running job, at most `max_threads` at once; jobs beyond the cap
// wait in FIFO order. A thread that finishes a job waits `idle_timeout` for
// another before it exits.
//
// Threads are detached and share the pool's state, so shutdown never waits
// for a running job: a job blocked on a channel returns once the other side
// of that channel goes away, and its thread then exits on its own.

#include <chrono>
#include <cstddef>
#include <memory>

#include "runtime/job.h"
#include "runtime/spawn_result.h"
#include "runtime/thread_start.h"

namespace snapframe::runtime {

namespace detail {
class BlockingPoolState;
}

class BlockingPool {
 public:
  struct Options {
    std::size_t max_threads = 512;
    std::chrono::milliseconds idle_timeout{10'000};
    ThreadStarter start_thread = start_system_thread;
  };

  explicit BlockingPool(Options options);
  ~BlockingPool();

  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` on an idle thread, a new thread while under the cap, or queues
  // it. A job that needs a new thread the system refuses is queued for the
  // threads alive, if there are any; else it is refused with NoThread. After
  // shutdown, Stopped. Any thread.
  SpawnResult spawn(Job job);

  // Refuses new jobs, destroys the queued ones that never started, and tells
  // idle threads to exit. Running jobs are not waited for. Idempotent.
  void shutdown();

  // Threads alive, running a job or idle.
  std::size_t thread_count() const;
  // Threads waiting for a job.
  std::size_t idle_thread_count() const;
  // Jobs waiting for a thread.
  std::size_t queued_jobs() const;

 private:
  std::shared_ptr<detail::BlockingPoolState> state_;
};

}  // namespace snapframe::runtime
