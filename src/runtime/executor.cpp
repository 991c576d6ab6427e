#include "runtime/executor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/fatal.h"
#include "runtime/run_job.h"
#include "runtime/thread_name.h"

namespace snapframe::runtime {

namespace detail {
class ExecutorState;
}

namespace {

// A plain pointer, not a weak_ptr: a thread_local with a destructor reads
// freed memory at thread exit where TLS is emulated (MinGW's GCC frees a
// thread's storage before running those destructors). The worker's own
// share keeps the state alive while the pointer is set.
thread_local detail::ExecutorState* current_executor = nullptr;

}  // namespace

namespace detail {

class ExecutorState : public std::enable_shared_from_this<ExecutorState> {
 public:
  ExecutorState(std::size_t worker_count, ThreadStarter start_thread, const char* thread_name)
      : worker_count_(worker_count), start_thread_(std::move(start_thread)), thread_name_(thread_name) {}

  // Leaves `job` empty unless it is refused.
  SpawnResult push(Job& job) {
    std::unique_lock lock(mutex_);
    if (stopped_) return SpawnResult::stopped();
    // A process that loads the module but never streams gains no idle threads.
    if (workers_.empty()) {
      const std::error_code refused = start_workers();
      if (workers_.empty()) return SpawnResult::no_thread(thread_name_, refused);
    }
    jobs_.push_back(std::move(job));
    // A worker queuing the only job picks it up itself once its own job
    // returns (jobs never block): waking another thread for it would only
    // add a context switch to every hop of a task.
    const bool own_worker = current_executor == this;
    const bool someone_waits = idle_workers_ > 0 && !(own_worker && jobs_.size() == 1);
    lock.unlock();
    if (someone_waits) wake_.notify_one();
    return SpawnResult::accepted();
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_) return;
      if (jobs_.empty()) {
        ++idle_workers_;
        wake_.wait(lock, [this] { return stopped_ || !jobs_.empty(); });
        --idle_workers_;
        continue;
      }
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      run_job(job);
      job.reset();  // a job's captures may spawn or wake others: not under the lock
      lock.lock();
    }
  }

  // Returns false when the executor had already stopped.
  bool stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return false;
      stopped_ = true;
    }
    wake_.notify_all();
    return true;
  }

  // The started workers, for joining once stopped.
  std::vector<std::thread> take_workers() {
    std::lock_guard lock(mutex_);
    return std::exchange(workers_, {});
  }

  std::size_t worker_count() const { return worker_count_; }

  std::deque<Job> take_unrun_jobs() {
    std::lock_guard lock(mutex_);
    return std::exchange(jobs_, {});
  }

  bool stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  // Returns the system's reason when it refused a thread.
  std::error_code start_workers();

  const std::size_t worker_count_;
  const ThreadStarter start_thread_;
  const char* const thread_name_;
  std::vector<std::thread> workers_;  // guarded by mutex_
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::size_t idle_workers_ = 0;
  bool stopped_ = false;
};

}  // namespace detail

// A refused job is destroyed here, outside the executor's lock.
SpawnResult ExecutorHandle::spawn(Job job) const {
  std::shared_ptr<detail::ExecutorState> state = state_.lock();
  if (state == nullptr) return SpawnResult::stopped();
  return state->push(job);
}

ExecutorHandle ExecutorHandle::current() {
  if (current_executor == nullptr) return ExecutorHandle();
  return ExecutorHandle(current_executor->weak_from_this());
}

bool on_worker_thread() { return current_executor != nullptr; }

namespace detail {

std::error_code ExecutorState::start_workers() {
  workers_.reserve(worker_count_);
  for (std::size_t i = 0; i < worker_count_; ++i) {
    ThreadStart started = start_thread_([state = shared_from_this(), i] {
      current_executor = state.get();
      // Appended, not concatenated: g++ 12 misreads `"..." + std::string`
      // inlined here as an overlapping copy (-Wrestrict).
      std::string name = state->thread_name_;
      name += '-';
      name += std::to_string(i);
      name_current_thread(name.c_str());
      state->work();
      current_executor = nullptr;  // the capture holding the state goes next
    });
    // At the system's thread limit the next start fails too.
    if (!started) return started.error();
    workers_.push_back(std::move(*started));
  }
  return {};
}

}  // namespace detail

Executor::Executor(std::size_t worker_count, ThreadStarter start_thread, const char* thread_name)
    : state_(std::make_shared<detail::ExecutorState>(worker_count == 0 ? 1 : worker_count,
                                                     std::move(start_thread), thread_name)) {}

std::size_t Executor::worker_count() const { return state_->worker_count(); }

Executor::~Executor() { shutdown(); }

bool Executor::stopping() const { return state_->stopped(); }

void Executor::shutdown() {
  if (current_executor == state_.get()) {
    fatal_error("the task runtime was shut down from one of its own worker threads");
  }
  if (!state_->stop()) return;
  for (std::thread& worker : state_->take_workers()) worker.join();
  std::deque<Job> unrun = state_->take_unrun_jobs();
  // Destroyed here, outside the queue's lock, one by one in queue order.
  while (!unrun.empty()) unrun.pop_front();
}

}  // namespace snapframe::runtime
