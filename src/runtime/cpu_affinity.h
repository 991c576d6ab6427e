#pragma once
// The processors this process may run on, as the system's affinity mask
// says, and starting a thread away from its creator's processor. Linux has
// both; elsewhere there is no mask to read and threads start as usual.

#include <pthread.h>

#include <cstddef>

#if defined(__linux__)
#include <sched.h>
#endif

namespace snapframe::runtime {

// How many processors the mask allows; 0 where the system cannot say.
std::size_t processors_in_affinity_mask() noexcept;

// A new thread is often queued on its creator's CPU, where it waits for a
// time slice (measured: several milliseconds while the creator stays busy)
// although other CPUs are idle. Starting it on the creator's CPU set minus
// the CPU the creator runs on puts it elsewhere at once; it takes the whole
// set back as its first step.
class StartElsewhere {
 public:
  // Restricts `attributes` so; false where there is no other CPU to use or
  // no way to say it.
  bool apply(pthread_attr_t& attributes) noexcept;
  // On the new thread, after apply() succeeded: the whole set again.
  void restore() const noexcept;

 private:
  bool applied_ = false;
#if defined(__linux__)
  cpu_set_t cpus_;
#endif
};

}  // namespace snapframe::runtime
