#include "runtime/blocking_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "runtime/run_job.h"
#include "runtime/thread_name.h"

namespace snapframe::runtime {

namespace detail {

constexpr const char* kThreadName = "snappy-blocking";

class BlockingPoolState : public std::enable_shared_from_this<BlockingPoolState> {
 public:
  explicit BlockingPoolState(BlockingPool::Options options) : options_(options) {
    if (options_.max_threads == 0) options_.max_threads = 1;
  }

  // Leaves `job` empty unless it is refused.
  SpawnResult push(Job& job) {
    std::unique_lock lock(mutex_);
    if (stopped_) return SpawnResult::stopped();
    jobs_.push_back(std::move(job));
    if (jobs_.size() <= idle_threads_) {
      lock.unlock();
      job_ready_.notify_one();
      return SpawnResult::accepted();
    }
    if (threads_ >= options_.max_threads) return SpawnResult::accepted();
    // Started under the lock: a concurrent push cannot then leave its job
    // queued behind a start that is about to fail with no thread alive.
    ThreadStart started = options_.start_thread([state = shared_from_this()] {
      name_current_thread(kThreadName);
      state->work();
    });
    if (started) {
      ++threads_;
      started->detach();
      return SpawnResult::accepted();
    }
    // The threads alive take the job when one frees up, as beyond the cap.
    if (threads_ > 0) return SpawnResult::accepted();
    // No thread serves the queue, so it held nothing before this job.
    job = std::move(jobs_.back());
    jobs_.pop_back();
    return SpawnResult::no_thread(kThreadName, started.error());
  }

  void stop() {
    std::deque<Job> unstarted;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      unstarted.swap(jobs_);
    }
    job_ready_.notify_all();
    // Destroyed outside the lock: their captures may close channels and wake
    // other parties, some of which may be jobs of this pool.
    while (!unstarted.empty()) unstarted.pop_front();
  }

  std::size_t thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

  std::size_t idle_thread_count() const {
    std::lock_guard lock(mutex_);
    return idle_threads_;
  }

  std::size_t queued_jobs() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!jobs_.empty()) {
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        run_job(job);
        job.reset();
        lock.lock();
        continue;
      }
      if (stopped_) break;
      ++idle_threads_;
      const bool has_work = job_ready_.wait_for(lock, options_.idle_timeout,
                                                [this] { return stopped_ || !jobs_.empty(); });
      --idle_threads_;
      if (!has_work) break;
    }
    --threads_;
  }

  BlockingPool::Options options_;
  mutable std::mutex mutex_;
  std::condition_variable job_ready_;
  std::deque<Job> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_threads_ = 0;
  bool stopped_ = false;
};

}  // namespace detail

BlockingPool::BlockingPool(Options options)
    : state_(std::make_shared<detail::BlockingPoolState>(options)) {}

BlockingPool::~BlockingPool() { shutdown(); }

// A refused job is destroyed here, outside the pool's lock: its captures may
// close channels and wake other parties.
SpawnResult BlockingPool::spawn(Job job) { return state_->push(job); }

void BlockingPool::shutdown() { state_->stop(); }

std::size_t BlockingPool::thread_count() const { return state_->thread_count(); }

std::size_t BlockingPool::idle_thread_count() const { return state_->idle_thread_count(); }

std::size_t BlockingPool::queued_jobs() const { return state_->queued_jobs(); }

}  // namespace snapframe::runtime
