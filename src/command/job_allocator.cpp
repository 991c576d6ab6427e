#include "command/job_allocator.h"

#include <cstddef>
#include <mutex>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace snapframe::command {

void keep_job_memory_mapped() noexcept {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD)
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr int kMiB = 1 << 20;
    // Above the largest buffer of a job (a 1 MiB piece), so none is mapped
    // on its own; each heap grows 32 MiB at a time; nothing is given back
    // below 256 MiB free.
    mallopt(M_MMAP_THRESHOLD, 8 * kMiB);
    mallopt(M_TOP_PAD, 32 * kMiB);
    mallopt(M_TRIM_THRESHOLD, 256 * kMiB);
  });
#endif
}

}  // namespace snapframe::command
