/*
 * Checks that an Executor runs its jobs on its own workers, what shutdown does to running and
 * queued jobs, and how it copes when threads can't be started. Jobs report through atomics or a
 * mutex-guarded set, and the test thread polls these with testing::eventually, since spawn()
 * doesn't wait for the job. Tracked captures show whether a job ran or was dropped unrun, and a
 * ThreadAllowance limits how many workers can start.
 */
#include "runtime/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "test_support.h"

namespace snapframe::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Executor, RunsJobsSpawnedFromManyThreadsOnItsWorkers) {
  constexpr std::size_t workers = 3;
  std::atomic<int> ran{0};
  std::atomic<int> off_worker{0};
  std::mutex mutex;
  std::set<std::thread::id> threads_seen;
  Executor executor(workers);
  EXPECT_EQ(executor.worker_count(), workers);
  EXPECT_FALSE(on_worker_thread());

  std::vector<std::thread> spawners;
  for (int t = 0; t < 6; ++t) {
    spawners.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        auto owned = std::make_unique<int>(i);  // jobs may own move-only captures
        ASSERT_TRUE(executor.spawn([&, owned = std::move(owned)] {
          if (!on_worker_thread()) ++off_worker;
          {
            // Released before ran is raised, so once ran reaches 6000 the set is complete and the
            // test can lock it.
            std::lock_guard lock(mutex);
            threads_seen.insert(std::this_thread::get_id());
          }
          ++ran;
        }));
      }
    });
  }
  for (std::thread& t : spawners) t.join();
  ASSERT_TRUE(testing::eventually([&] { return ran == 6000; }));
  EXPECT_EQ(off_worker, 0);
  std::lock_guard lock(mutex);
  // An upper bound only, since a worker may happen to get no job.
  EXPECT_LE(threads_seen.size(), workers);
}

TEST(Executor, CurrentHandleOnAWorkerSpawnsOnTheSameExecutor) {
  std::atomic<bool> nested_ran_on_worker{false};
  Executor executor(2);
  executor.spawn([&] {
    // The handle comes from the thread running the outer job, so no reference to executor is
    // needed to spawn the inner one.
    ExecutorHandle::current().spawn([&] { nested_ran_on_worker = on_worker_thread(); });
  });
  ASSERT_TRUE(testing::eventually([&] { return nested_ran_on_worker.load(); }));
  EXPECT_FALSE(ExecutorHandle::current().spawn([] {}));  // not a worker here
}

TEST(Executor, ShutdownLetsTheRunningJobFinishAndDropsTheQueuedOnes) {
  auto tally = std::make_shared<testing::Tally>();
  std::atomic<bool> busy{false};
  std::atomic<bool> finished_running_job{false};
  Executor executor(1);
  // Spins until shutdown has begun, so shutdown() is sure to meet a job in progress.
  executor.spawn([&] {
    busy = true;
    while (!executor.stopping()) std::this_thread::sleep_for(100us);
    finished_running_job = true;
  });
  // The single worker must be busy before the next spawns, so that all 50 jobs are still queued at
  // shutdown.
  ASSERT_TRUE(testing::eventually([&] { return busy.load(); }));
  for (int i = 0; i < 50; ++i) executor.spawn([t = testing::Tracked(tally)] { t.ran(); });

  executor.shutdown();
  // Checked without waiting: shutdown() returns only after the running job has finished.
  EXPECT_TRUE(finished_running_job);
  EXPECT_EQ(tally->runs, 0);
  EXPECT_EQ(tally->destroyed, 50);

  EXPECT_FALSE(executor.spawn([t = testing::Tracked(tally)] { t.ran(); }));
  // The refused job is destroyed as well, which makes 50 + 1.
  EXPECT_EQ(tally->destroyed, 51);
  executor.shutdown();  // a second time does nothing
}

TEST(Executor, HandleOutlivingItsExecutorDropsLateJobs) {
  auto tally = std::make_shared<testing::Tally>();
  ExecutorHandle handle;
  {
    Executor executor(1);
    handle = executor.handle();
  }
  EXPECT_FALSE(handle.spawn([t = testing::Tracked(tally)] { t.ran(); }));
  EXPECT_EQ(tally->destroyed, 1);
  // A handle that never belonged to an executor refuses jobs too.
  EXPECT_FALSE(ExecutorHandle().spawn([] {}));
}

TEST(Executor, WithNoWorkerStartedRefusesTheJobAndTriesAgainOnTheNext) {
  testing::ThreadAllowance allowance(0);
  auto tally = std::make_shared<testing::Tally>();
  Executor executor(2, allowance.starter());

  // No thread may start yet, so the job is refused and destroyed instead of waiting in a queue
  // that no worker serves.
  SpawnResult refused = executor.spawn([t = testing::Tracked(tally)] { t.ran(); });
  EXPECT_EQ(refused.outcome, SpawnResult::Outcome::NoThread);
  EXPECT_STREQ(refused.thread_name, "snappy-task");
  EXPECT_EQ(refused.error, std::errc::resource_unavailable_try_again);
  EXPECT_EQ(tally->destroyed, 1);

  allowance.allow(2);
  EXPECT_TRUE(executor.spawn([t = testing::Tracked(tally)] { t.ran(); }));
  // The count stops at one because the earlier job was not kept.
  EXPECT_TRUE(testing::eventually([&] { return tally->runs == 1; }));
}

TEST(Executor, RunsOnTheWorkersItCouldStart) {
  testing::ThreadAllowance allowance(2);
  // Four workers are wanted and two allowed: two start, the third is refused, and the jobs run on
  // those two.
  Executor executor(4, allowance.starter());
  std::mutex mutex;
  std::set<std::thread::id> threads_seen;
  std::atomic<int> ran{0};
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(executor.spawn([&] {
      {
        std::lock_guard lock(mutex);
        threads_seen.insert(std::this_thread::get_id());
      }
      ++ran;
    }));
  }
  EXPECT_TRUE(testing::eventually([&] { return ran == 200; }));
  EXPECT_EQ(allowance.refused(), 1);  // the rest not asked for once one is refused
  std::lock_guard lock(mutex);
  EXPECT_LE(threads_seen.size(), 2u);
}

}  // namespace
}  // namespace snapframe::runtime
