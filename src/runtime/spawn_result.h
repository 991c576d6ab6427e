#pragma once
// What became of a job handed to an executor or to the blocking pool.

#include <system_error>

namespace snapframe::runtime {

// Unless accepted, the job has already been destroyed, without running.
struct SpawnResult {
  enum class Outcome { Accepted, Stopped, NoThread };

  Outcome outcome = Outcome::Accepted;
  // NoThread: the role of the thread that could not be started (as in
  // "snappy-blocking") and the system's reason.
  const char* thread_name = nullptr;
  std::error_code error;

  static SpawnResult accepted() { return {}; }
  static SpawnResult stopped() { return {Outcome::Stopped, nullptr, {}}; }
  static SpawnResult no_thread(const char* name, std::error_code why) {
    return {Outcome::NoThread, name, why};
  }

  explicit operator bool() const { return outcome == Outcome::Accepted; }
};

}  // namespace snapframe::runtime
