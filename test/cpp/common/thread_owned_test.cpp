#include "common/thread_owned.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace snapframe {
namespace {

std::atomic<int> destroyed{0};
std::atomic<int> destroyed_intact{0};

// Its destructor checks that the object's memory is still what the thread
// left there: where TLS is emulated, a thread_local object's is not.
struct Probe {
  static constexpr uint64_t kMark = 0x5eed'f00d'cafe'b0baULL;
  std::array<uint64_t, 8> marks;
  uint64_t written = 0;

  Probe() { marks.fill(kMark); }
  ~Probe() {
    bool intact = written == kMark;
    for (uint64_t mark : marks) intact = intact && mark == kMark;
    ++destroyed;
    if (intact) ++destroyed_intact;
  }
};

ThreadOwned<Probe> probes;

TEST(ThreadOwned, EachThreadsObjectIsItsOwnAndIsDestroyedIntactWhenTheThreadEnds) {
  destroyed = 0;
  destroyed_intact = 0;
  constexpr int kThreads = 32;
  std::vector<std::thread> threads;
  std::atomic<int> distinct{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      EXPECT_EQ(probes.find(), nullptr);
      Probe* probe = probes.get();
      ASSERT_NE(probe, nullptr);
      EXPECT_EQ(probes.get(), probe);
      EXPECT_EQ(probes.find(), probe);
      if (probe->written == 0) ++distinct;
      probe->written = Probe::kMark;
      // Freed memory is handed out again: a late touch of it shows.
      std::array<void*, 64> churn{};
      for (void*& block : churn) block = std::malloc(sizeof(Probe) + 16);
      for (void* block : churn) std::free(block);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(distinct, kThreads);
  EXPECT_EQ(destroyed, kThreads);
  EXPECT_EQ(destroyed_intact, kThreads);
  EXPECT_EQ(probes.find(), nullptr);  // this thread never asked for one
}

}  // namespace
}  // namespace snapframe
