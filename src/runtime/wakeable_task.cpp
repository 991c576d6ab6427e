#include "runtime/wakeable_task.h"

namespace snapframe::runtime {

void WakeableTask::wake() {
  int state = state_.load(std::memory_order_acquire);
  for (;;) {
    switch (state) {
      case idle:
        if (state_.compare_exchange_weak(state, scheduled, std::memory_order_acq_rel)) {
          executor_.spawn([self = shared_from_this()] { self->run(); });
          return;
        }
        break;
      case running:
        if (state_.compare_exchange_weak(state, running_and_woken, std::memory_order_acq_rel)) {
          return;
        }
        break;
      default:  // a step is queued, or one more will follow the current one
        return;
    }
  }
}

void WakeableTask::run() {
  state_.store(running, std::memory_order_release);
  if (!finished_) step();
  if (finished_) return;  // later wakes find the state busy and do nothing
  int state = running;
  if (!state_.compare_exchange_strong(state, idle, std::memory_order_acq_rel)) {
    state_.store(scheduled, std::memory_order_release);
    executor_.spawn([self = shared_from_this()] { self->run(); });
  }
}

}  // namespace snapframe::runtime
