#pragma once
// A task written as a state machine. Derive, keep the task's state in the
// derived object, and implement step(): look at what is ready, act on it, and
// for whatever is not ready register a wake-up (a channel continuation, a
// receiver-gone watch, a callback from another thread) that calls wake().
// Then return: the task holds no thread while it waits. Continuations hand
// their result to the task (an atomic, or a small lock) and call wake(), so
// only steps touch the task's state.
//
// Steps run on the executor one at a time. wake() may be called from any
// thread, any number of times: wakes while a step is queued are merged, and a
// wake during a step makes one more step run after it, so racing events
// (an item against the receiver going away) can neither run two steps at
// once nor be lost. Create with std::make_shared; the task lives as long as
// a registered wake-up or a queued step holds it.

#include <atomic>
#include <memory>

#include "runtime/executor.h"

namespace snapframe::runtime {

class WakeableTask : public std::enable_shared_from_this<WakeableTask> {
 public:
  explicit WakeableTask(ExecutorHandle executor) : executor_(std::move(executor)) {}
  virtual ~WakeableTask() = default;

  WakeableTask(const WakeableTask&) = delete;
  WakeableTask& operator=(const WakeableTask&) = delete;

  // Schedules the first step; unless the executor takes it, the task never
  // runs and later wakes do nothing. Call once, before anything can wake it.
  SpawnResult start();

  // Schedules a step. Does nothing once the task has finished or its
  // executor has shut down.
  void wake();

  // A copyable callable that wakes this task and keeps it alive, for event
  // sources that take a callback.
  auto waker() {
    return [self = shared_from_this()] { self->wake(); };
  }

  const ExecutorHandle& executor() const { return executor_; }

 protected:
  virtual void step() = 0;

  // No step runs after the current one. Callable from step() only.
  void finish() { finished_ = true; }
  bool finished() const { return finished_; }

 private:
  enum State : int { Idle, Scheduled, Running, RunningAndWoken };

  void run();

  ExecutorHandle executor_;
  std::atomic<int> state_{Idle};
  bool finished_ = false;  // touched by steps only, which never overlap
};

}  // namespace snapframe::runtime
