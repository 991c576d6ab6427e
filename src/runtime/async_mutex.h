#pragma once
// A mutex for tasks: waiting for it parks a continuation instead of a thread.
// One holder at a time; waiters get it in the order they asked; ownership
// passes straight from the releasing holder to the first waiter, so nobody
// can take it in between. try_lock never waits and is safe on any thread.
//
// The mutex guards a value of type T, reachable only through a Guard. The
// mutex must outlive every Guard and every pending lock_async.

#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "runtime/deferred_wakeups.h"
#include "runtime/executor.h"
#include "runtime/unique_function.h"

namespace snapframe::runtime {

template <class T = std::monostate>
class AsyncMutex {
 public:
  class [[nodiscard]] Guard {
   public:
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        unlock();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }

    T& operator*() const { return mutex_->value_; }
    T* operator->() const { return &mutex_->value_; }

    // Releases early; the guard is empty afterwards.
    void unlock() {
      if (mutex_ != nullptr) std::exchange(mutex_, nullptr)->release();
    }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    AsyncMutex* mutex_;
  };

  using Continuation = UniqueFunction<void(Guard)>;

  explicit AsyncMutex(T value = T{}) : value_(std::move(value)) {}
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // The guard when the mutex is free and nobody waits for it, else nothing.
  std::optional<Guard> try_lock() {
    std::lock_guard lock(mutex_);
    if (locked_) return std::nullopt;
    locked_ = true;
    return Guard(this);
  }

  // `then` runs on `executor` holding the mutex. If the executor has shut
  // down by then, `then` is destroyed with the guard, which passes the mutex on.
  void lock_async(const ExecutorHandle& executor, Continuation then) {
    detail::DeferredWakeups wakeups;
    std::lock_guard lock(mutex_);
    if (!locked_) {
      locked_ = true;
      wakeups.spawn(executor, holding(std::move(then)));
    } else {
      waiters_.push_back(Waiter{executor, std::move(then)});
    }
  }

 private:
  struct Waiter {
    ExecutorHandle executor;
    Continuation then;
  };

  // The guard is a member after `then`, so a job destroyed without running
  // passes the mutex on before `then` (which may own the mutex) goes.
  struct Holding {
    Continuation then;
    Guard guard;
    void operator()() { then(std::move(guard)); }
  };

  Job holding(Continuation then) { return Holding{std::move(then), Guard(this)}; }

  void release() {
    detail::DeferredWakeups wakeups;
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    Waiter next = std::move(waiters_.front());
    waiters_.pop_front();
    wakeups.spawn(next.executor, holding(std::move(next.then)));
  }

  std::mutex mutex_;
  bool locked_ = false;
  std::deque<Waiter> waiters_;
  T value_;
};

}  // namespace snapframe::runtime
