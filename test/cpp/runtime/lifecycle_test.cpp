// The process-wide runtime: creation, shutdown with parties still waiting,
// and spawning when there is none.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "runtime/channel.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace snapframe::runtime {
namespace {

using namespace std::chrono_literals;

RuntimeOptions small_runtime() {
  RuntimeOptions options;
  options.worker_threads = 1;
  options.blocking.max_threads = 2;
  return options;
}

// Keeps the runtime's only worker busy until shutdown has begun, so every
// task spawned after it stays queued and is dropped by the shutdown.
void occupy_the_worker() {
  std::promise<void> busy;
  spawn([&busy] {
    busy.set_value();
    while (ExecutorHandle::current().spawn([] {})) std::this_thread::sleep_for(100us);
  });
  busy.get_future().wait();
}

template <class T>
bool ready(std::future<T>& f) {
  return f.wait_for(20s) == std::future_status::ready;
}

class Lifecycle : public ::testing::Test {
 protected:
  void TearDown() override { shutdown_runtime(); }
};

TEST_F(Lifecycle, ShutDownRuntimeIsReplacedByTheNextEnsure) {
  EXPECT_FALSE(runtime_exists());
  ensure_runtime(small_runtime());
  ensure_runtime(small_runtime());  // already there: nothing changes
  ASSERT_TRUE(runtime_exists());

  std::promise<bool> on_worker;
  spawn([&] { on_worker.set_value(on_worker_thread()); });
  EXPECT_TRUE(on_worker.get_future().get());

  shutdown_runtime();
  EXPECT_FALSE(runtime_exists());
  shutdown_runtime();  // none: nothing happens

  ensure_runtime();
  std::promise<void> ran_again;
  spawn([&] { ran_again.set_value(); });
  auto again = ran_again.get_future();
  EXPECT_TRUE(ready(again));
  std::promise<void> blocking_ran;
  spawn_blocking([&] { blocking_ran.set_value(); });
  auto blocking = blocking_ran.get_future();
  EXPECT_TRUE(ready(blocking));
}

TEST_F(Lifecycle, DefaultsComeFromTheEnvironmentWithThePoolCappedAt512) {
  const RuntimeOptions options = RuntimeOptions::from_environment();
  EXPECT_GE(options.worker_threads, 1u);
  EXPECT_EQ(options.blocking.max_threads, 512u);
}

TEST_F(Lifecycle, ShutdownWakesABlockedReceiveWhoseSenderWasInAQueuedTask) {
  ensure_runtime(small_runtime());
  auto [tx, rx] = make_channel<int>(16);
  std::promise<RecvResult<int>> received;
  testing::Gate started;  // a job that has not started yet would simply be dropped
  spawn_blocking([rx = std::move(rx), &received, &started]() mutable {
    started.open();
    received.set_value(rx.recv());
  });
  started.wait();
  occupy_the_worker();
  spawn([tx = std::move(tx)]() mutable { (void)tx.send(1); });

  shutdown_runtime();
  auto outcome = received.get_future();
  ASSERT_TRUE(ready(outcome));
  EXPECT_EQ(outcome.get(), std::nullopt);
}

TEST_F(Lifecycle, ShutdownWakesABlockedSendWhoseReceiverWasInAQueuedTask) {
  ensure_runtime(small_runtime());
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_TRUE(tx.send(0).has_value());
  std::promise<SendResult<int>> sent;
  testing::Gate started;
  spawn_blocking([tx = std::move(tx), &sent, &started]() mutable {
    started.open();
    sent.set_value(tx.send(1));
  });
  started.wait();
  occupy_the_worker();
  spawn([rx = std::move(rx)]() mutable { (void)rx.recv(); });

  shutdown_runtime();
  auto outcome = sent.get_future();
  ASSERT_TRUE(ready(outcome));
  SendResult<int> result = outcome.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().item, 1);
}

TEST_F(Lifecycle, ShutdownDropsAParkedContinuationWhenItsChannelEndsLater) {
  ensure_runtime(small_runtime());
  auto tally = std::make_shared<testing::Tally>();
  auto [tx, rx] = make_channel<int>(1);
  rx.recv_async(runtime_executor(), [t = testing::Tracked(tally)](RecvResult<int>) { t.ran(); });
  // The channel's only sender waits in the pool's queue behind two jobs
  // that block until the end of the test.
  auto gate = std::make_shared<testing::Gate>();  // shared: the jobs outlive the test
  for (int i = 0; i < 2; ++i) spawn_blocking([gate] { gate->wait(); });
  spawn_blocking([tx = std::move(tx)]() mutable { (void)tx.send(1); });

  shutdown_runtime();  // returns although two pool jobs are still blocked
  EXPECT_EQ(tally->runs, 0);
  EXPECT_EQ(tally->destroyed, 1);
  gate->open();
}

TEST(LifecycleDeathTest, SpawnWithoutARuntimeEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_FALSE(runtime_exists());
  EXPECT_DEATH(spawn([] {}), "no async task runtime exists");
  EXPECT_DEATH(spawn_blocking([] {}), "no async task runtime exists");
}

}  // namespace
}  // namespace snapframe::runtime
