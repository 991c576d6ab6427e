#include "runtime/block_cache.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "runtime/free_off_thread.h"

namespace snapframe::runtime {
namespace {

struct Cache {
  std::mutex mutex;
  std::vector<void*> blocks;
  std::size_t users = 0;
};

// Never destroyed: a finaliser may still give a block back on some thread
// while the process's exit destroys statics. What is kept then goes with
// the process.
Cache& cache() {
  static Cache* const kept = [] {
    auto* made = new Cache;
    made->blocks.reserve(kMaxCachedBlocks);
    return made;
  }();
  return *kept;
}

}  // namespace

void* take_cached_block() noexcept {
  {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (!c.blocks.empty()) {
      void* block = c.blocks.back();
      c.blocks.pop_back();
      return block;
    }
  }
  return std::malloc(kCachedBlockSize);
}

void give_back_cached_block(void* block) noexcept {
  if (block == nullptr) return;
  {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    // Reserved up to the limit, so keeping one never allocates.
    if (c.users > 0 && c.blocks.size() < kMaxCachedBlocks) {
      c.blocks.push_back(block);
      return;
    }
  }
  free_off_thread(block);
}

std::size_t cached_block_count() noexcept {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  return c.blocks.size();
}

BlockCacheUse::BlockCacheUse() noexcept {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  ++c.users;
}

BlockCacheUse::~BlockCacheUse() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (--c.users > 0) return;
  // Under the lock, so that the room reserved stays: clear() keeps it.
  for (void* block : c.blocks) std::free(block);
  c.blocks.clear();
}

}  // namespace snapframe::runtime
