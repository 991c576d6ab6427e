#pragma once
// Helpers for the runtime tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "runtime/thread_start.h"

namespace snapframe::runtime::testing {

// Polls `done` until it holds. The deadline only turns a hang into a failure;
// nothing is timed.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Counts how often the callables holding it ran and how many copies of it
// were destroyed, to tell "dropped without running" from "ran".
struct Tally {
  std::atomic<int> runs{0};
  std::atomic<int> destroyed{0};
};

class Tracked {
 public:
  explicit Tracked(std::shared_ptr<Tally> tally) : tally_(std::move(tally)) {}
  Tracked(Tracked&& other) noexcept : tally_(std::move(other.tally_)) {}
  Tracked(const Tracked&) = delete;
  ~Tracked() {
    if (tally_) ++tally_->destroyed;
  }
  void ran() const { ++tally_->runs; }

 private:
  std::shared_ptr<Tally> tally_;
};

// A one-shot flag a thread can wait on.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  bool is_open() {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Starts threads while starts are left, then refuses them the way a process
// at its thread limit does. Must outlive whatever it starts threads for.
class ThreadAllowance {
 public:
  explicit ThreadAllowance(int starts) : left_(starts) {}
  void allow(int starts) {
    std::lock_guard lock(mutex_);
    left_ = starts;
  }
  int refused() {
    std::lock_guard lock(mutex_);
    return refused_;
  }
  ThreadStarter starter() {
    return [this](Job body) -> ThreadStart {
      {
        std::lock_guard lock(mutex_);
        if (left_ == 0) {
          ++refused_;
          return unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        --left_;
      }
      return start_system_thread(std::move(body));
    };
  }

 private:
  std::mutex mutex_;
  int left_;
  int refused_ = 0;
};

}  // namespace snapframe::runtime::testing
