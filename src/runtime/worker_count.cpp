/*
 * Chooses a thread count: a valid number from the environment wins, then the processors in the
 * affinity mask, then the hardware count, then 1.
 */
#include "runtime/worker_count.h"

#include <thread>

#include "runtime/cpu_affinity.h"
#include "runtime/environment.h"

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

std::size_t available_processors() {
  std::size_t count = processors_in_affinity_mask();
  // hardware_concurrency() may return 0 when the count is unknown, hence the last fallback.
  if (count == 0) count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

std::size_t worker_count_from_environment() {
  if (auto value = environment_variable(kWorkerThreadsVariable)) {
    // Text that does not parse, such as "0" or "+4", falls through to the processor count.
    if (auto count = parse_worker_count(*value)) return *count;
  }
  return available_processors();
}

}  // namespace snapframe::runtime
