/*
 * Settles a stream's thread count, reading the compute pool's size on each call.
 */
#include "parallel/thread_count.h"

#include <algorithm>

#include "runtime/runtime.h"

namespace snapframe::parallel {

size_t resolve_threads(std::optional<uint32_t> requested) {
  const size_t processors = runtime::compute_thread_count();
  if (!requested) return std::min(kDefaultStreamThreads, processors);
  // Must precede the min below, which would return 0 threads; there, 16 requested with 8
  // processors gives 8.
  if (*requested == 0) return processors;
  return std::min<size_t>(*requested, processors);
}

}  // namespace snapframe::parallel
