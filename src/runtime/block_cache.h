#pragma once
// Blocks of one size that the parallel decoders fill and JavaScript lets go
// of, kept for the next ones while a decoder runs. The garbage collector
// frees the stream's output Buffers in bursts, and the allocator hands so
// much memory at once back to the system (madvise), so that without the
// cache every new block was fresh memory: a page fault for every 4 KiB
// written, a fifth of the decoding threads' time. The cache holds at most
// kMaxCachedBlocks, and nothing once no decoder uses it.

#include <cstddef>

namespace snapframe::runtime {

inline constexpr std::size_t kCachedBlockSize = std::size_t{256} << 10;
inline constexpr std::size_t kMaxCachedBlocks = 128;  // 32 MiB

// A kept block, or a new one from malloc; nullptr when memory runs out. The
// block (kCachedBlockSize bytes) is freed with std::free or given back.
void* take_cached_block() noexcept;

// Keeps `block` (kCachedBlockSize bytes from malloc) while a decoder uses the
// cache and there is room, else frees it off this thread (free_off_thread).
// Any thread.
void give_back_cached_block(void* block) noexcept;

// How many blocks the cache holds now.
std::size_t cached_block_count() noexcept;

// Blocks are kept while at least one of these lives; when the last goes,
// what the cache holds is freed.
class BlockCacheUse {
 public:
  BlockCacheUse() noexcept;
  ~BlockCacheUse();
  BlockCacheUse(const BlockCacheUse&) = delete;
  BlockCacheUse& operator=(const BlockCacheUse&) = delete;
};

}  // namespace snapframe::runtime
