#include "runtime/wakeable_task.h"

namespace snapframe::runtime {

void WakeableTask::wake() {
  int state = state_.load(std::memory_order_acquire);
  for (;;) {
    switch (state) {
      case Idle:
        if (state_.compare_exchange_weak(state, Scheduled, std::memory_order_acq_rel)) {
          executor_.spawn([self = shared_from_this()] { self->run(); });
          return;
        }
        break;
      case Running:
        if (state_.compare_exchange_weak(state, RunningAndWoken, std::memory_order_acq_rel)) {
          return;
        }
        break;
      default:  // a step is queued, or one more will follow the current one
        return;
    }
  }
}

void WakeableTask::run() {
  state_.store(Running, std::memory_order_release);
  if (!finished_) step();
  if (finished_) return;  // later wakes find the state busy and do nothing
  int state = Running;
  if (!state_.compare_exchange_strong(state, Idle, std::memory_order_acq_rel)) {
    state_.store(Scheduled, std::memory_order_release);
    executor_.spawn([self = shared_from_this()] { self->run(); });
  }
}

}  // namespace snapframe::runtime
