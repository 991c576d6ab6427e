// What each party of a channel sees when the other side goes away.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/channel.h"
#include "runtime/executor.h"
#include "test_support.h"

namespace snapframe::runtime {
namespace {

using Box = std::unique_ptr<int>;

// Box is move-only, so a test can read a refused item only if the channel moved it back into the
// error.
Box box(int value) { return std::make_unique<int>(value); }

// Item 1 fills the single place, so the send of item 2 can't succeed while nothing is received.
TEST(ReceiverGone, RefusesBlockedAndLaterSendsGivingTheItemsBack) {
  auto [tx, rx] = make_channel<Box>(1);
  ASSERT_TRUE(tx.send(box(1)).has_value());
  std::promise<SendResult<Box>> blocked_send;
  // The thread has its own Sender, which leaves tx free for the checks below. close() may come
  // before or after this send starts to wait; item 2 is refused in both cases.
  std::thread sender([tx = tx, &blocked_send]() mutable { blocked_send.set_value(tx.send(box(2))); });

  EXPECT_FALSE(tx.receiver_gone());
  rx.close();
  EXPECT_TRUE(tx.receiver_gone());

  auto outcome = blocked_send.get_future();
  // A plain get() would hang if the close failed to wake the blocked send.
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  SendResult<Box> refused = outcome.get();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(*refused.error().item, 2);
  sender.join();

  SendResult<Box> later = tx.send(box(3));
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(*later.error().item, 3);
}

TEST(ReceiverGone, RefusesPendingAsyncSendsWakesWatchersAndDropsQueuedItems) {
  // These three are declared before the executor and so are destroyed after it, since callbacks on
  // its worker write to them.
  std::mutex mutex;
  std::vector<int> given_back;
  std::atomic<int> watchers_woken{0};
  Executor executor(1);  // one worker runs the refusals in the order they were spawned
  auto [tx, rx] = make_channel<std::shared_ptr<int>>(1);
  auto queued = std::make_shared<int>(1);
  // queued is moved into the channel below, so this weak pointer tells whether the channel still
  // holds item 1.
  std::weak_ptr<int> queued_seen = queued;
  tx.send_async(executor.handle(), std::move(queued), [](auto sent) { ASSERT_TRUE(sent.has_value()); });

  // Item 1 has the only place, so 2 and 3 stay pending until the receiver closes and come back
  // through the error.
  for (int value : {2, 3}) {
    tx.send_async(executor.handle(), std::make_shared<int>(value),
                  [&](SendResult<std::shared_ptr<int>> sent) {
                    ASSERT_FALSE(sent.has_value());
                    std::lock_guard lock(mutex);
                    given_back.push_back(*sent.error().item);
                  });
  }
  // The watch has to stay in scope: destroying it withdraws the callback, as the next block shows.
  ReceiverGoneWatch watch = tx.watch_receiver_gone(executor.handle(), [&] { ++watchers_woken; });
  auto withdrawn_tally = std::make_shared<testing::Tally>();
  {
    ReceiverGoneWatch withdrawn = tx.watch_receiver_gone(
        executor.handle(), [t = testing::Tracked(withdrawn_tally)] { t.ran(); });
  }
  // Checked before the close: ending the watch destroys its callback at once, not when the
  // receiver goes.
  EXPECT_EQ(withdrawn_tally->destroyed, 1);

  rx.close();
  // Watching a receiver that has already gone still calls back, which brings watchers_woken to 2.
  ReceiverGoneWatch late = tx.watch_receiver_gone(executor.handle(), [&] { ++watchers_woken; });

  ASSERT_TRUE(testing::eventually([&] {
    std::lock_guard lock(mutex);
    return given_back.size() == 2 && watchers_woken == 2;
  }));
  EXPECT_EQ(given_back, (std::vector<int>{2, 3}));
  // tx and rx are both still alive here, so it was the close that dropped the queued item.
  EXPECT_TRUE(queued_seen.expired());
  EXPECT_EQ(withdrawn_tally->runs, 0);
}

TEST(LastSender, EndsBlockingReceiveAfterTheQueueIsDrained) {
  auto [tx, rx] = make_channel<int>(4);
  // With two senders, dropping tx alone must not end the channel; the end comes once copy is
  // dropped too.
  Sender<int> copy = tx;
  ASSERT_TRUE(tx.send(1).has_value());
  { auto dropped = std::move(tx); }
  EXPECT_EQ(rx.recv(), 1);

  std::promise<RecvResult<int>> waiting;
  std::thread receiver([&rx = rx, &waiting] { waiting.set_value(rx.recv()); });
  // Gives the thread time to block in recv(), so that dropping the last sender has to wake it. If
  // the thread is late, recv() still reports the end and the test holds.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  { auto dropped = std::move(copy); }
  auto outcome = waiting.get_future();
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(outcome.get(), std::nullopt);
  receiver.join();
  EXPECT_EQ(rx.recv(), std::nullopt);  // and on every later call
}

TEST(LastSender, EndsPendingAsyncReceive) {
  // Declared before the executor so that it outlives the worker that sets it.
  std::promise<RecvResult<int>> outcome;
  Executor executor(2);
  auto [tx, rx] = make_channel<int>(4);
  // The queue is empty, so this receive stays pending until the last sender is dropped on the next
  // line.
  rx.recv_async(executor.handle(), [&](RecvResult<int> item) { outcome.set_value(item); });
  { auto dropped = std::move(tx); }
  auto result = outcome.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(result.get(), std::nullopt);
}

TEST(LastSender, ReceiverClosingEndsItsOwnPendingReceive) {
  std::promise<RecvResult<int>> outcome;
  Executor executor(2);
  auto [tx, rx] = make_channel<int>(4);
  rx.recv_async(executor.handle(), [&](RecvResult<int> item) { outcome.set_value(item); });
  // tx is still alive, so the pending receive can only end because of this close.
  rx.close();
  auto result = outcome.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(result.get(), std::nullopt);
  EXPECT_FALSE(tx.send(1).has_value());
}

// A closer ends the receiver's own pending receive and refuses sends, while
// the receiver stays in use; every later receive reports the end at once,
// and a second close changes nothing.
TEST(ReceiverGone, ACloserClosesTheReceivingSideWhileAReceiveWaits) {
  Executor executor(1);
  auto [tx, rx] = make_channel<Box>(1);
  // The closer is an object apart from rx, so the close below doesn't go through the receiver that
  // has a receive pending.
  const Receiver<Box>::Closer closer = rx.closer();
  std::promise<bool> ended;
  rx.recv_async(executor.handle(), [&ended](RecvResult<Box> item) { ended.set_value(!item.has_value()); });
  closer.close();
  auto outcome = ended.get_future();
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(outcome.get());
  EXPECT_TRUE(tx.receiver_gone());
  EXPECT_FALSE(tx.send(box(1)).has_value());
  EXPECT_FALSE(rx.recv().has_value());  // a sender remains, yet this is the end
  closer.close();
  rx.close();
}

}  // namespace
}  // namespace snapframe::runtime
