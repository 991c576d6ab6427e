/*
 * Drives a BlockingPool through its public calls and checks the thread cap, start order, thread
 * reuse, idle exit, shutdown and refused thread starts. HeldJobs supplies jobs that park inside
 * the pool until the test releases their id, so a test can keep threads busy while it reads the
 * pool's counts. Tracked captures count runs and destructions in a shared Tally, and a
 * ThreadAllowance replaces the thread starter so that starts fail on demand.
 */
#include "runtime/blocking_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "test_support.h"

namespace snapframe::runtime {
namespace {

using namespace std::chrono_literals;

// Jobs that record when they start and then wait until released one by one.
// Shared with the jobs, which may still be returning when the test ends.
class HeldJobs : public std::enable_shared_from_this<HeldJobs> {
 public:
  // The wait gives up mutex_, which is what lets several jobs be inside at once and running_ climb
  // above one.
  Job job(int id) {
    return [this, self = shared_from_this(), id] {
      std::unique_lock lock(mutex_);
      started_.push_back(id);
      most_running_ = std::max(most_running_, ++running_);
      changed_.notify_all();
      // The predicate asks a set whose ids are never removed, so releasing an id before its job
      // has started is not lost: the job then passes straight through.
      changed_.wait(lock, [&] { return released_.count(id) != 0; });
      --running_;
      ++finished_;
      changed_.notify_all();
    };
  }
  void release(int id) {
    std::lock_guard lock(mutex_);
    released_.insert(id);
    // Jobs and the test thread wait on the same condition variable, so waking just one waiter
    // could wake the wrong one.
    changed_.notify_all();
  }
  // Waits until `count` jobs have started and returns their ids in start order.
  std::vector<int> started(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The result of the wait is ignored. After 20s a shorter list comes back, and the caller's
    // check on it fails instead of the test hanging.
    changed_.wait_for(lock, 20s, [&] { return started_.size() >= count; });
    return started_;
  }
  void wait_finished(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 20s, [&] { return finished_ >= count; });
  }
  int most_running() {
    std::lock_guard lock(mutex_);
    return most_running_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> started_;
  std::set<int> released_;
  int running_ = 0;
  // High-water mark of running_, updated under mutex_ as each job starts, so a brief excess over
  // the cap is still recorded.
  int most_running_ = 0;
  int finished_ = 0;
};

TEST(BlockingPool, RunsAtMostTheCapAtOnceAndQueuesTheRestInOrder) {
  constexpr std::size_t cap = 4;
  constexpr int jobs = 12;
  auto held_jobs = std::make_shared<HeldJobs>();
  HeldJobs& held = *held_jobs;
  BlockingPool pool({.max_threads = cap, .idle_timeout = 10s});
  for (int id = 0; id < jobs; ++id) ASSERT_TRUE(pool.spawn(held.job(id)));

  std::vector<int> first = held.started(cap);
  // The first four jobs start on different threads and race for the mutex, so only the set of ids
  // is fixed, not their order.
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<int>{0, 1, 2, 3}));
  std::this_thread::sleep_for(20ms);  // room for a wrong fifth start
  EXPECT_EQ(held.started(cap).size(), cap);
  EXPECT_EQ(pool.thread_count(), cap);
  EXPECT_EQ(pool.queued_jobs(), jobs - cap);

  // Each job that finishes lets exactly the oldest queued one start.
  for (int id = 0; id < jobs - static_cast<int>(cap); ++id) {
    // One release frees one thread, so the next start is predictable: releasing 0 makes started(5)
    // end with 4, and releasing 7 makes started(12) end with 11.
    held.release(id);
    std::vector<int> now = held.started(cap + id + 1);
    ASSERT_EQ(now.size(), cap + id + 1);
    EXPECT_EQ(now.back(), static_cast<int>(cap) + id);
  }
  // Ids 8 to 11 are still held at this point and must be let go before all twelve can finish.
  for (int id = jobs - static_cast<int>(cap); id < jobs; ++id) held.release(id);
  held.wait_finished(jobs);
  EXPECT_EQ(held.most_running(), static_cast<int>(cap));
  EXPECT_LE(pool.thread_count(), cap);
}

TEST(BlockingPool, ReusesAnIdleThread) {
  BlockingPool pool({.max_threads = 8, .idle_timeout = 10s});
  std::mutex mutex;
  std::set<std::thread::id> threads_used;
  std::atomic<int> ran{0};
  for (int i = 1; i <= 10; ++i) {
    pool.spawn([&] {
      std::lock_guard lock(mutex);
      threads_used.insert(std::this_thread::get_id());
      ++ran;
    });
    // ran rises inside the job, before its thread is idle again. Waiting for the idle count as
    // well means the next spawn really finds a thread to reuse.
    ASSERT_TRUE(testing::eventually([&] { return ran == i && pool.idle_thread_count() == 1; }));
  }
  EXPECT_EQ(pool.thread_count(), 1u);
  std::lock_guard lock(mutex);
  EXPECT_EQ(threads_used.size(), 1u);
}

TEST(BlockingPool, IdleThreadsExitAfterTheTimeout) {
  BlockingPool pool({.max_threads = 4, .idle_timeout = 5ms});
  std::atomic<int> ran{0};
  for (int i = 0; i < 4; ++i) pool.spawn([&] { ++ran; });
  ASSERT_TRUE(testing::eventually([&] { return ran == 4; }));
  EXPECT_TRUE(testing::eventually([&] { return pool.thread_count() == 0; }));
}

TEST(BlockingPool, ShutdownDropsQueuedJobsWithoutWaitingForRunningOnes) {
  auto held_jobs = std::make_shared<HeldJobs>();
  HeldJobs& held = *held_jobs;
  auto tally = std::make_shared<testing::Tally>();
  BlockingPool pool({.max_threads = 1, .idle_timeout = 10s});
  pool.spawn(held.job(0));
  // Job 0 must occupy the only thread before the next spawns, or one of them could run instead of
  // being queued.
  held.started(1);
  for (int i = 0; i < 3; ++i) pool.spawn([t = testing::Tracked(tally)] { t.ran(); });

  pool.shutdown();  // returns although job 0 still runs
  // Read without waiting, so the three queued jobs must be destroyed by the time shutdown()
  // returns.
  EXPECT_EQ(tally->destroyed, 3);
  EXPECT_FALSE(pool.spawn([t = testing::Tracked(tally)] { t.ran(); }));
  EXPECT_EQ(tally->destroyed, 4);

  held.release(0);
  held.wait_finished(1);
  EXPECT_EQ(tally->runs, 0);
  EXPECT_TRUE(testing::eventually([&] { return pool.thread_count() == 0; }));
}

TEST(BlockingPool, WithNoThreadAliveARefusedStartRefusesTheJob) {
  // Declared before the pool, so it outlives the pool that uses its starter.
  testing::ThreadAllowance allowance(0);
  auto tally = std::make_shared<testing::Tally>();
  BlockingPool pool({.max_threads = 4, .idle_timeout = 10s, .start_thread = allowance.starter()});

  SpawnResult refused = pool.spawn([t = testing::Tracked(tally)] { t.ran(); });
  EXPECT_EQ(refused.outcome, SpawnResult::Outcome::NoThread);
  EXPECT_STREQ(refused.thread_name, "snappy-blocking");
  EXPECT_EQ(refused.error, std::errc::resource_unavailable_try_again);
  EXPECT_EQ(tally->destroyed, 1);
  EXPECT_EQ(pool.queued_jobs(), 0u);
  EXPECT_EQ(pool.thread_count(), 0u);

  allowance.allow(1);  // threads freed elsewhere: the next spawn starts one
  EXPECT_TRUE(pool.spawn([t = testing::Tracked(tally)] { t.ran(); }));
  // Exactly one run, because the refused job was destroyed and not kept for the thread that starts
  // later.
  EXPECT_TRUE(testing::eventually([&] { return tally->runs == 1; }));
}

TEST(BlockingPool, WithThreadsAliveARefusedStartQueuesTheJobForThem) {
  testing::ThreadAllowance allowance(1);
  auto held_jobs = std::make_shared<HeldJobs>();
  HeldJobs& held = *held_jobs;
  BlockingPool pool({.max_threads = 8, .idle_timeout = 10s, .start_thread = allowance.starter()});
  ASSERT_TRUE(pool.spawn(held.job(0)));
  held.started(1);
  for (int id = 1; id <= 2; ++id) EXPECT_TRUE(pool.spawn(held.job(id)));
  // The cap of 8 leaves room, so jobs 1 and 2 each ask for a new thread and are refused one, yet
  // both spawns succeed because job 0's thread can take them later.
  EXPECT_EQ(allowance.refused(), 2);
  EXPECT_EQ(pool.queued_jobs(), 2u);

  for (int id = 0; id <= 2; ++id) held.release(id);
  // A single thread runs all three, so here the start order is exact and needs no sorting.
  EXPECT_EQ(held.started(3), (std::vector<int>{0, 1, 2}));
  held.wait_finished(3);
  EXPECT_EQ(pool.thread_count(), 1u);
}

}  // namespace
}  // namespace snapframe::runtime
