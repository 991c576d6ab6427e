#pragma once
// An operating-system thread with a name and a small fixed stack, which can
// be awaited (telling whether its job ended by an escaping exception) or,
// when its owner goes away first, detached so that nobody waits for it.

#include <pthread.h>

#include <cstddef>
#include <memory>
#include <string>

#include "common/expected.h"

namespace snapframe::stream {

class ThreadJob {
 public:
  virtual ~ThreadJob() = default;
  virtual void run() = 0;
};

enum class ThreadEnd { Normal, Abnormal };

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
  // destroys it before it ends. On failure, the system's error text.
  static Expected<NamedThread, std::string> spawn(const char* name, size_t stack_size,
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

}  // namespace snapframe::stream
