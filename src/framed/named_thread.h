#pragma once
// An operating-system thread with a name and a small fixed stack, which can
// be awaited (telling whether its job ended abnormally) or,
// when its owner goes away first, detached so that nobody waits for it.

#include <pthread.h>

#include <cstddef>
#include <memory>
#include <system_error>

#include "common/expected.h"

namespace snapframe::framed {

enum class ThreadEnd { Normal, Abnormal };

class ThreadJob {
 public:
  virtual ~ThreadJob() = default;
  // Abnormal when the job failed in a way that is its own fault; the
  // thread's awaiter learns it from join().
  virtual ThreadEnd run() = 0;
};

class NamedThread {
 public:
  NamedThread() = default;
  NamedThread(const NamedThread&) = delete;
  NamedThread& operator=(const NamedThread&) = delete;
  NamedThread(NamedThread&& other) noexcept;
  NamedThread& operator=(NamedThread&& other) noexcept;
  ~NamedThread();

  // Starts `job` on a new thread called `name` (the OS keeps its first 15
  // bytes) with a stack of `stack_size` bytes. The thread owns the job and
  // destroys it before it ends. On failure, the system's error.
  static Expected<NamedThread, std::error_code> spawn(const char* name, size_t stack_size,
                                                  std::unique_ptr<ThreadJob> job);

  // Waits for the thread to end. Only for a thread not yet awaited.
  ThreadEnd join();

  bool joinable() const noexcept { return joinable_; }

 private:
  explicit NamedThread(pthread_t handle) : handle_(handle), joinable_(true) {}
  void detach() noexcept;

  pthread_t handle_{};
  bool joinable_ = false;
};

}  // namespace snapframe::framed
