#pragma once
// Continuations found while a primitive holds its lock, spawned once it has
// let go: spawning takes the executor's lock, and a refused job (its executor
// has shut down) is destroyed on the spot, which may re-enter the primitive.
//
// Declare it before the lock guard so that it is destroyed after the lock is
// released. Most operations wake at most one party, so the first needs no
// allocation.

#include <optional>
#include <utility>
#include <vector>

#include "runtime/executor.h"
#include "runtime/job.h"

namespace snapframe::runtime::detail {

class DeferredSpawns {
 public:
  DeferredSpawns() = default;
  DeferredSpawns(const DeferredSpawns&) = delete;
  DeferredSpawns& operator=(const DeferredSpawns&) = delete;
  ~DeferredSpawns() {
    if (first_) first_->executor.spawn(std::move(first_->job));
    for (Spawn& s : rest_) s.executor.spawn(std::move(s.job));
  }

  void add(const ExecutorHandle& executor, Job job) {
    if (!first_) {
      first_.emplace(Spawn{executor, std::move(job)});
    } else {
      rest_.push_back(Spawn{executor, std::move(job)});
    }
  }

 private:
  struct Spawn {
    ExecutorHandle executor;
    Job job;
  };
  std::optional<Spawn> first_;
  std::vector<Spawn> rest_;
};

}  // namespace snapframe::runtime::detail
