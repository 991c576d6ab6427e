// OrderedWork: items run on the compute pool by at most `helpers` of its
// threads at once, come back in order, and the owner runs what no helper
// starts, so waiting ends even without a pool.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/ordered_work.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace snapframe::runtime {
namespace {

using namespace std::chrono_literals;

// Counts the items running at once, and notes which threads ran them.
struct Concurrency {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  void enter() {
    const int now = ++running;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
  }
  void leave() { --running; }
};

TEST(OrderedWork, HelpersAreCappedAndItemsComeBackInOrder) {
  RuntimeOptions options;
  options.compute_threads = 8;
  ensure_runtime(options);
  for (size_t helpers : {size_t{1}, size_t{3}}) {
    Concurrency counted;
    auto done = std::make_shared<std::vector<std::atomic<bool>>>(40);
    const std::thread::id owner = std::this_thread::get_id();
    std::atomic<int> by_owner{0};
    {
      OrderedWork work(helpers);
      for (size_t i = 0; i < done->size(); ++i) {
        work.push([&, done, i] {
          if (std::this_thread::get_id() == owner) {
            ++by_owner;
          } else {
            counted.enter();
            std::this_thread::sleep_for(1ms);
            counted.leave();
          }
          (*done)[i] = true;
        });
      }
      for (size_t i = 0; i < done->size(); ++i) {
        work.wait_front();
        EXPECT_TRUE(work.front_done());
        EXPECT_TRUE((*done)[i]) << i;
        work.pop_front();
      }
      EXPECT_TRUE(work.empty());
    }
    EXPECT_LE(counted.most.load(), int(helpers)) << helpers << " helpers";
    EXPECT_GT(counted.most.load() + by_owner.load(), 0);
  }
  shutdown_runtime();
}

TEST(OrderedWork, WithoutAPoolTheOwnerRunsEverythingAndDroppedItemsNeverRun) {
  shutdown_runtime();
  auto tally = std::make_shared<testing::Tally>();
  {
    OrderedWork work(4);
    for (int i = 0; i < 5; ++i) {
      work.push([tracked = testing::Tracked(tally)] { tracked.ran(); });
    }
    work.wait_front();
    work.pop_front();
    EXPECT_EQ(tally->runs.load(), 1) << "the owner runs only up to the first item it waits for";
    // The other four are dropped with the work, unrun.
  }
  EXPECT_EQ(tally->runs.load(), 1);
  EXPECT_EQ(tally->destroyed.load(), 5);
}

TEST(OrderedWork, DestroyingItWaitsForTheItemsThatRun) {
  RuntimeOptions options;
  options.compute_threads = 2;
  ensure_runtime(options);
  testing::Gate started;
  std::atomic<bool> finished{false};
  {
    OrderedWork work(1);
    work.push([&] {
      started.open();
      std::this_thread::sleep_for(50ms);
      finished = true;
    });
    started.wait();
  }
  EXPECT_TRUE(finished.load()) << "the running item outlived its work";
  shutdown_runtime();
}

}  // namespace
}  // namespace snapframe::runtime
