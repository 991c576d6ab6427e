#include "runtime/wakeable_task.h"

namespace snapframe::runtime {

// Every access to the state is a read-modify-write, also where the value
// stays the same: that chains each wake to the step that follows it, so the
// step sees what the waker wrote before waking (a plain load in wake() and a
// plain store in run() would let both sides read stale values, and a wake
// seen as redundant could leave its event unseen).
SpawnResult WakeableTask::start() {
  state_.exchange(Scheduled, std::memory_order_acq_rel);
  return executor_.spawn([self = shared_from_this()] { self->run(); });
}

void WakeableTask::wake() {
  int state = state_.load(std::memory_order_relaxed);
  for (;;) {
    const int next = state == Idle ? Scheduled : state == Running ? RunningAndWoken : state;
    if (state_.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_relaxed)) {
      if (state == Idle) executor_.spawn([self = shared_from_this()] { self->run(); });
      return;
    }
  }
}

void WakeableTask::run() {
  state_.exchange(Running, std::memory_order_acq_rel);
  if (!finished_) step();
  if (finished_) return;  // later wakes find the state busy and do nothing
  int state = Running;
  if (!state_.compare_exchange_strong(state, Idle, std::memory_order_acq_rel)) {
    state_.exchange(Scheduled, std::memory_order_acq_rel);
    executor_.spawn([self = shared_from_this()] { self->run(); });
  }
}

}  // namespace snapframe::runtime
