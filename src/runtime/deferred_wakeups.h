#pragma once
// Wake-ups found while a primitive holds its lock, delivered once it has let
// go: continuations are spawned (spawning takes the executor's lock, and a
// refused job is destroyed on the spot, which may re-enter the primitive),
// and blocked threads are notified (so that a woken thread does not run
// straight into the lock its waker still holds).
//
// Jobs to run here come last, on the thread that found them, once the lock
// is released: continuations that only hand a result on and never wait.
//
// Declare it before the lock guard so that it is destroyed after the lock is
// released. Most operations wake at most one party, so the first spawn needs
// no allocation. A condition variable notified here must outlive the
// primitive's lock scope, so it belongs to the primitive, not to a waiter.

#include <condition_variable>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/executor.h"
#include "runtime/job.h"

namespace snapframe::runtime::detail {

class DeferredWakeups {
 public:
  DeferredWakeups() = default;
  DeferredWakeups(const DeferredWakeups&) = delete;
  DeferredWakeups& operator=(const DeferredWakeups&) = delete;
  ~DeferredWakeups() {
    for (Notify& n : notifies_) {
      if (n.cv == nullptr) continue;
      if (n.all) {
        n.cv->notify_all();
      } else {
        n.cv->notify_one();
      }
    }
    if (first_) first_->executor.spawn(std::move(first_->job));
    for (Spawn& s : rest_) s.executor.spawn(std::move(s.job));
    for (Job& job : here_) job();
  }

  void spawn(const ExecutorHandle& executor, Job job) {
    if (!first_) {
      first_.emplace(Spawn{executor, std::move(job)});
    } else {
      rest_.push_back(Spawn{executor, std::move(job)});
    }
  }

  void run_here(Job job) { here_.push_back(std::move(job)); }

  // At most two condition variables per operation: a channel's receiver and
  // its senders. Notifying the same one twice merges into one notify.
  void notify(std::condition_variable& cv, bool all) {
    for (Notify& n : notifies_) {
      if (n.cv == &cv) {
        n.all = n.all || all;
        return;
      }
      if (n.cv == nullptr) {
        n = Notify{&cv, all};
        return;
      }
    }
    // More than the slots hold: notify now, which is correct, only slower.
    if (all) {
      cv.notify_all();
    } else {
      cv.notify_one();
    }
  }

 private:
  struct Spawn {
    ExecutorHandle executor;
    Job job;
  };
  struct Notify {
    std::condition_variable* cv = nullptr;
    bool all = false;
  };
  Notify notifies_[2];
  std::optional<Spawn> first_;
  std::vector<Spawn> rest_;
  std::vector<Job> here_;
};

}  // namespace snapframe::runtime::detail
