#include "runtime/runtime.h"

#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "runtime/fatal.h"
#include "runtime/worker_count.h"

namespace snapframe::runtime {

namespace {

class Runtime {
 public:
  explicit Runtime(const RuntimeOptions& options)
      : executor_(options.worker_threads),
        blocking_pool_(options.blocking),
        compute_(options.compute_threads, start_system_thread, kComputeThreadName) {}

  Executor& executor() { return executor_; }
  BlockingPool& blocking_pool() { return blocking_pool_; }
  Executor& compute() { return compute_; }

  // Tasks first: dropping their queued jobs may close channels that blocked
  // pool jobs wait on; then the pool's own queue. Compute jobs never wait on
  // anything, so they finish (or are dropped, and their owners do the work).
  void shutdown() {
    executor_.shutdown();
    blocking_pool_.shutdown();
    compute_.shutdown();
  }

 private:
  static constexpr const char* kComputeThreadName = "snappy-codec";

  Executor executor_;
  BlockingPool blocking_pool_;
  Executor compute_;
};

struct RuntimeSlot {
  std::shared_mutex lock;
  std::unique_ptr<Runtime> runtime;
};

// Never destroyed: a runtime still in the slot at exit keeps its threads
// instead of being joined from a static destructor.
RuntimeSlot& slot() {
  alignas(RuntimeSlot) static unsigned char storage[sizeof(RuntimeSlot)];
  static RuntimeSlot* const instance = ::new (storage) RuntimeSlot();
  return *instance;
}

constexpr const char* kNoRuntimeMessage =
    "a task was spawned while no async task runtime exists (it was never created or has "
    "already been shut down)";

}  // namespace

RuntimeOptions RuntimeOptions::from_environment() {
  RuntimeOptions options;
  options.worker_threads = worker_count_from_environment();
  options.compute_threads = available_processors();
  return options;
}

void ensure_runtime() {
  {
    std::shared_lock read(slot().lock);
    if (slot().runtime) return;
  }
  ensure_runtime(RuntimeOptions::from_environment());
}

void ensure_runtime(const RuntimeOptions& options) {
  std::unique_lock write(slot().lock);
  if (!slot().runtime) slot().runtime = std::make_unique<Runtime>(options);
}

void shutdown_runtime() {
  std::unique_ptr<Runtime> runtime;
  {
    std::unique_lock write(slot().lock);
    runtime = std::move(slot().runtime);
  }
  // Outside the lock: tasks finishing their last step may still spawn.
  if (runtime) runtime->shutdown();
}

bool runtime_exists() {
  std::shared_lock read(slot().lock);
  return slot().runtime != nullptr;
}

SpawnResult spawn(Job task) {
  if (on_worker_thread()) return ExecutorHandle::current().spawn(std::move(task));
  std::shared_lock read(slot().lock);
  if (!slot().runtime) fatal_error(kNoRuntimeMessage);
  return slot().runtime->executor().spawn(std::move(task));
}

SpawnResult spawn_blocking(Job job) {
  std::shared_lock read(slot().lock);
  if (!slot().runtime) {
    if (on_worker_thread()) return SpawnResult::stopped();  // its runtime is shutting down
    fatal_error(kNoRuntimeMessage);
  }
  return slot().runtime->blocking_pool().spawn(std::move(job));
}

SpawnResult spawn_compute(Job job) {
  std::shared_lock read(slot().lock);
  if (!slot().runtime) return SpawnResult::stopped();
  return slot().runtime->compute().spawn(std::move(job));
}

std::size_t compute_thread_count() {
  std::shared_lock read(slot().lock);
  return slot().runtime ? slot().runtime->compute().worker_count() : 1;
}

ExecutorHandle runtime_executor() {
  if (on_worker_thread()) return ExecutorHandle::current();
  std::shared_lock read(slot().lock);
  if (!slot().runtime) fatal_error(kNoRuntimeMessage);
  return slot().runtime->executor().handle();
}

}  // namespace snapframe::runtime
