// The decoders' block cache: blocks come back for reuse only while a decoder
// uses it, never more than its limit, and none stay once the last use ends.
// Races between threads giving back and taking are for the sanitizers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "runtime/block_cache.h"

namespace snapframe::runtime {
namespace {

TEST(BlockCache, KeepsBlocksOnlyWhileUsedAndUpToItsLimit) {
  ASSERT_EQ(cached_block_count(), 0u);
  give_back_cached_block(std::malloc(kCachedBlockSize));  // no use yet: freed
  EXPECT_EQ(cached_block_count(), 0u);

  std::optional<BlockCacheUse> first(std::in_place);
  void* block = take_cached_block();
  ASSERT_NE(block, nullptr);
  give_back_cached_block(block);
  EXPECT_EQ(cached_block_count(), 1u);
  EXPECT_EQ(take_cached_block(), block) << "a kept block is handed out again";
  EXPECT_EQ(cached_block_count(), 0u);

  std::vector<void*> many;
  for (size_t i = 0; i < kMaxCachedBlocks + 5; ++i) many.push_back(take_cached_block());
  many.push_back(block);
  for (void* b : many) give_back_cached_block(b);
  EXPECT_EQ(cached_block_count(), kMaxCachedBlocks);

  {
    BlockCacheUse second;
  }
  EXPECT_EQ(cached_block_count(), kMaxCachedBlocks) << "another use still runs";
  first.reset();
  EXPECT_EQ(cached_block_count(), 0u) << "the last use frees what is kept";
}

TEST(BlockCache, TakesAndGivesBackFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      BlockCacheUse use;
      for (int i = 0; i < 200; ++i) {
        void* block = take_cached_block();
        static_cast<unsigned char*>(block)[kCachedBlockSize - 1] = 1;
        give_back_cached_block(block);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(cached_block_count(), 0u);
}

}  // namespace
}  // namespace snapframe::runtime
