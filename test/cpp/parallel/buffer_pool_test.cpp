// The buffers a stream recycles: the same memory comes back, only where it
// fits, and what the pool keeps beyond its size drains as it is used.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "parallel/buffer_pool.h"

namespace snapframe::parallel {
namespace {

constexpr size_t kBig = 256 * 1024;

codec::ByteBuffer taken(BufferPool& pool, size_t capacity) {
  codec::ByteBuffer out;
  EXPECT_TRUE(pool.take(capacity, out));
  EXPECT_GE(out.capacity(), capacity);
  EXPECT_EQ(out.size(), 0u);
  return out;
}

TEST(BufferPool, GivesTheSameMemoryBackWhereItFits) {
  auto pool = std::make_shared<BufferPool>(4);
  codec::ByteBuffer first = taken(*pool, kBig);
  first.set_size(100);
  const uint8_t* memory = first.data();
  pool->give_back(std::move(first));

  EXPECT_NE(taken(*pool, 2 * kBig + 1).data(), memory) << "too small for the asker";
  EXPECT_NE(taken(*pool, kBig / 2 - 1).data(), memory) << "more than twice what the asker needs";
  codec::ByteBuffer again = taken(*pool, kBig / 2);
  EXPECT_EQ(again.data(), memory);
  EXPECT_EQ(pool->kept(), 0u);

  codec::ByteBuffer small = taken(*pool, 1000);
  pool->give_back(std::move(small));
  EXPECT_EQ(pool->kept(), 0u) << "small buffers are not kept";

  {
    std::shared_ptr<codec::ByteBuffer> shared = pool->share(std::move(again));
    std::shared_ptr<codec::ByteBuffer> other = shared;
    shared.reset();
    EXPECT_EQ(pool->kept(), 0u);
  }
  EXPECT_EQ(pool->kept(), 1u) << "given back once the last owner let go";
  EXPECT_EQ(taken(*pool, kBig).data(), memory);
}

TEST(BufferPool, WhatIsKeptBeyondItsSizeDrainsAsItIsTaken) {
  auto pool = std::make_shared<BufferPool>(2);
  std::vector<codec::ByteBuffer> out;
  for (int i = 0; i < 10; ++i) out.push_back(taken(*pool, kBig));
  for (auto& buffer : out) pool->give_back(std::move(buffer));
  EXPECT_EQ(pool->kept(), 8u) << "giving back frees only past four times the size";
  // Each take hands one out and frees up to two of the oldest beyond the
  // pool's size: 8 kept, then 5, 3, 2 while one is out.
  size_t takes = 0;
  for (;;) {
    codec::ByteBuffer in_use = taken(*pool, kBig);
    ++takes;
    if (pool->kept() <= 2) break;
    pool->give_back(std::move(in_use));
  }
  EXPECT_EQ(takes, 3u);
  EXPECT_EQ(pool->kept(), 2u);
}

}  // namespace
}  // namespace snapframe::parallel
