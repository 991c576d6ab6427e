/*
 * Counts the CPUs the calling thread's affinity mask allows, and keeps a new thread off its
 * creator's current CPU. The creator calls apply() before starting the thread, and the new thread
 * then calls restore(), which reads the mask apply() saved, so the object must outlive that call.
 * Off Linux the count is 0 and threads start unrestricted.
 */
#include "runtime/cpu_affinity.h"

#if defined(__linux__)
#include <sched.h>

#include <cerrno>
#include <memory>
#endif

namespace snapframe::runtime {

#if defined(__linux__)

// The mask may cover more CPUs than the fixed cpu_set_t does, so the set
// grows until the kernel accepts its size.
std::size_t processors_in_affinity_mask() noexcept {
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(cpus),
                                                          [](cpu_set_t* s) { CPU_FREE(s); });
    if (!set) return 0;
    CPU_ZERO_S(bytes, set.get());
    if (sched_getaffinity(0, bytes, set.get()) == 0) {
      return static_cast<std::size_t>(CPU_COUNT_S(bytes, set.get()));
    }
    // EINVAL means the set is too small, so 1024 CPUs becomes 2048, and so on; other errors end
    // the search.
    if (errno != EINVAL) return 0;
  }
  return 0;
}

bool StartElsewhere::apply(pthread_attr_t& attributes) noexcept {
  applied_ = false;
  if (sched_getaffinity(0, sizeof cpus_, &cpus_) != 0) return false;
  const int current = sched_getcpu();
  // A mask holding just the current CPU would be empty once that CPU is removed.
  if (current < 0 || current >= CPU_SETSIZE || !CPU_ISSET(current, &cpus_) || CPU_COUNT(&cpus_) < 2) {
    return false;
  }
  cpu_set_t others = cpus_;
  CPU_CLR(current, &others);
  if (pthread_attr_setaffinity_np(&attributes, sizeof others, &others) != 0) return false;
  applied_ = true;
  return true;
}

void StartElsewhere::restore() const noexcept {
  if (applied_) pthread_setaffinity_np(pthread_self(), sizeof cpus_, &cpus_);
}

#else

std::size_t processors_in_affinity_mask() noexcept { return 0; }

bool StartElsewhere::apply(pthread_attr_t&) noexcept { return false; }

void StartElsewhere::restore() const noexcept {}

#endif

}  // namespace snapframe::runtime
