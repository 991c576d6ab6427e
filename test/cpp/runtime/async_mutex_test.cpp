/*
 * Drives AsyncMutex through callbacks that an Executor runs, checking queue order, exclusion under
 * contention, ownership when a callback never runs, and its use around a channel receiver. A
 * waiter gets the lock as a Guard passed to its callback, and holds it for as long as that Guard
 * lives, even after the callback returns if the Guard was moved elsewhere. Unlocking or destroying
 * the Guard passes the mutex to the next waiter. The tests use try_lock to probe from their own
 * thread, and poll where the result depends on executor jobs.
 */
#include "runtime/async_mutex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <future>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/channel.h"
#include "runtime/executor.h"
#include "test_support.h"

namespace snapframe::runtime {
namespace {

using Guard = AsyncMutex<std::vector<int>>::Guard;

TEST(AsyncMutex, WaitersGetItInTheOrderTheyAskedAndTryLockNeverJumpsTheQueue) {
  AsyncMutex<std::vector<int>> mutex;
  std::optional<Guard> parked;  // where the first waiter keeps its guard
  std::atomic<bool> first_has_it{false};
  constexpr int waiters = 20;
  std::atomic<int> done{0};
  Executor executor(4);  // after what its jobs touch: joined before that goes
  std::optional<Guard> holder = mutex.try_lock();
  ASSERT_TRUE(holder);
  EXPECT_FALSE(mutex.try_lock());

  // The first waiter parks its guard, so the mutex stays held after the
  // holder lets go.
  mutex.lock_async(executor.handle(), [&](Guard guard) {
    guard->push_back(0);
    parked.emplace(std::move(guard));
    // Set after the guard is parked: the test thread resets `parked` only once it reads true here,
    // so the two threads never touch the optional at once.
    first_has_it = true;
  });
  for (int i = 1; i < waiters; ++i) {
    mutex.lock_async(executor.handle(), [&, i](Guard guard) {
      guard->push_back(i);
      ++done;
    });
  }

  holder->unlock();
  EXPECT_FALSE(mutex.try_lock()) << "released with waiters: the first waiter owns it now";
  ASSERT_TRUE(testing::eventually([&] { return first_has_it.load(); }));
  EXPECT_FALSE(mutex.try_lock());
  EXPECT_EQ(done, 0);

  parked.reset();
  std::optional<Guard> last;
  // Succeeds only when no waiter is left, so it also waits for the other 19. Each counts itself in
  // `done` before its guard is destroyed, so the count is complete by then.
  ASSERT_TRUE(testing::eventually([&] { return (last = mutex.try_lock()).has_value(); }));
  EXPECT_EQ(done, waiters - 1);
  std::vector<int> expected;
  for (int i = 0; i < waiters; ++i) expected.push_back(i);
  EXPECT_EQ(**last, expected);
}

TEST(AsyncMutex, OneHolderAtATimeUnderContention) {
  AsyncMutex<long> mutex(0);  // a plain counter: a second holder would be a data race
  std::atomic<int> holders{0};
  std::atomic<int> most_holders{0};
  constexpr int chains = 8;
  constexpr int rounds = 500;
  std::atomic<int> finished{0};
  Executor executor(4);

  struct Chain {
    static void round(Executor& executor, AsyncMutex<long>& mutex, std::atomic<int>& holders,
                      std::atomic<int>& most, std::atomic<int>& finished, int left) {
      if (left == 0) {
        ++finished;
        return;
      }
      // The captured references name the test's locals, so they stay valid after this call
      // returns; `left` is copied because the parameter does not.
      mutex.lock_async(executor.handle(), [&, left](AsyncMutex<long>::Guard guard) {
        const int now = ++holders;
        int seen = most.load();
        // A failed exchange reloads `seen`, so the loop ends once the recorded maximum is at least
        // `now`.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        ++*guard;
        // Counted down while still holding the mutex; after the unlock, the next holder could see
        // 2 without any overlap.
        --holders;
        guard.unlock();
        round(executor, mutex, holders, most, finished, left - 1);
      });
    }
  };
  for (int c = 0; c < chains; ++c) Chain::round(executor, mutex, holders, most_holders, finished, rounds);

  ASSERT_TRUE(testing::eventually([&] { return finished == chains; }));
  auto guard = mutex.try_lock();
  ASSERT_TRUE(guard);
  // 8 chains of 500 rounds add up to 4000; a lost increment would leave less.
  EXPECT_EQ(**guard, chains * rounds);
  EXPECT_EQ(most_holders, 1);
}

TEST(AsyncMutex, AContinuationDroppedByAStoppedExecutorPassesTheMutexOn) {
  auto tally = std::make_shared<testing::Tally>();
  AsyncMutex<> mutex;
  std::optional<AsyncMutex<>::Guard> holder = mutex.try_lock();
  {
    Executor gone(1);
    mutex.lock_async(gone.handle(), [t = testing::Tracked(tally)](AsyncMutex<>::Guard) { t.ran(); });
  }
  holder.reset();  // hands it to the waiter, whose executor refuses the job
  EXPECT_EQ(tally->runs, 0);
  // The refused callback is destroyed without running, and the guard meant for it goes too, which
  // is why the mutex is free below.
  EXPECT_EQ(tally->destroyed, 1);
  EXPECT_TRUE(mutex.try_lock());
}

// The output stream's use: each pull holds the mutex while it waits for one
// item from the receiver it guards; cancelling takes the receiver only when
// no pull holds it.
using ReceiverSlot = AsyncMutex<std::optional<Receiver<int>>>;

void pull_one(const ExecutorHandle& executor, ReceiverSlot& slot,
              UniqueFunction<void(RecvResult<int>)> deliver) {
  slot.lock_async(executor, [executor, deliver = std::move(deliver)](ReceiverSlot::Guard guard) mutable {
    if (!*guard) return deliver(std::nullopt);
    // The receiver lives in the mutex, not in the guard, so this reference survives moving the
    // guard into the callback below.
    Receiver<int>& rx = **guard;
    rx.recv_async(executor, [guard = std::move(guard), deliver = std::move(deliver)](
                                RecvResult<int> item) mutable {
      // Let go before delivering, so the next pull can start receiving however long `deliver`
      // takes.
      guard.unlock();
      deliver(std::move(item));
    });
  });
}

TEST(AsyncMutex, PullsHoldingItTakeOneItemEachInTheOrderTheyCame) {
  auto [tx, rx] = make_channel<int>(16);
  ReceiverSlot slot(std::move(rx));
  std::mutex mutex;
  std::vector<std::pair<int, int>> delivered;  // (pull, item)
  Executor executor(4);

  constexpr int pulls = 6;
  for (int p = 0; p < pulls; ++p) {
    pull_one(executor.handle(), slot, [&, p](RecvResult<int> item) {
      std::lock_guard lock(mutex);
      delivered.emplace_back(p, item.value_or(-1));
    });
  }
  EXPECT_FALSE(slot.try_lock()) << "a pull holds it while the channel is empty";
  // The channel's 16 places hold all six items; pull 3, for example, must get 30.
  for (int item = 0; item < pulls; ++item) ASSERT_TRUE(tx.send(item * 10).has_value());
  ASSERT_TRUE(testing::eventually([&] {
    std::lock_guard lock(mutex);
    return delivered.size() == pulls;
  }));
  std::lock_guard lock(mutex);
  // Deliveries run after each pull lets go, so they may finish in any order;
  // what matters is which item each pull got.
  std::sort(delivered.begin(), delivered.end());
  for (int p = 0; p < pulls; ++p) EXPECT_EQ(delivered[p], std::make_pair(p, p * 10));
}

TEST(AsyncMutex, CancelTakesTheReceiverOnlyWhenNoPullHoldsIt) {
  auto [tx, rx] = make_channel<int>(16);
  ReceiverSlot slot(std::move(rx));
  std::promise<RecvResult<int>> first;
  std::promise<RecvResult<int>> after_cancel;
  Executor executor(2);

  pull_one(executor.handle(), slot, [&](RecvResult<int> item) { first.set_value(item); });
  EXPECT_FALSE(slot.try_lock()) << "lock_async takes a free mutex at once";
  EXPECT_FALSE(tx.receiver_gone());

  ASSERT_TRUE(tx.send(5).has_value());
  EXPECT_EQ(first.get_future().get(), 5);
  std::optional<ReceiverSlot::Guard> cancel;
  ASSERT_TRUE(testing::eventually([&] { return (cancel = slot.try_lock()).has_value(); }));
  (*cancel)->reset();
  // The receiver is already destroyed; releasing the guard lets the later pull lock the slot, find
  // it empty and deliver nullopt without waiting on a channel.
  cancel.reset();
  EXPECT_TRUE(tx.receiver_gone());
  EXPECT_FALSE(tx.send(6).has_value());

  pull_one(executor.handle(), slot, [&](RecvResult<int> item) { after_cancel.set_value(item); });
  EXPECT_EQ(after_cancel.get_future().get(), std::nullopt);
}

}  // namespace
}  // namespace snapframe::runtime
