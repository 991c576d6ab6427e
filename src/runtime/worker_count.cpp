#include "runtime/worker_count.h"

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>

namespace snapframe::runtime {

std::optional<std::size_t> parse_worker_count(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + static_cast<std::size_t>(c - '0');
    if (count > kMaxWorkerThreads) return std::nullopt;  // also stops overflow
  }
  if (count == 0) return std::nullopt;
  return count;
}

namespace {

// The affinity mask may cover more CPUs than the fixed cpu_set_t does, so the
// set grows until the kernel accepts its size.
std::size_t processors_in_affinity_mask() {
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(cpus),
                                                          [](cpu_set_t* s) { CPU_FREE(s); });
    if (!set) return 0;
    CPU_ZERO_S(bytes, set.get());
    if (sched_getaffinity(0, bytes, set.get()) == 0) {
      return static_cast<std::size_t>(CPU_COUNT_S(bytes, set.get()));
    }
    if (errno != EINVAL) return 0;
  }
  return 0;
}

}  // namespace

std::size_t available_processors() {
  std::size_t count = processors_in_affinity_mask();
  if (count == 0) count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

std::size_t worker_count_from_environment() {
  const char* value = std::getenv(kWorkerThreadsVariable);
  if (value != nullptr) {
    if (auto count = parse_worker_count(value)) return *count;
  }
  return available_processors();
}

}  // namespace snapframe::runtime
