// The queue between JavaScript and a Decompressor's worker, driven from two
// real threads so that ThreadSanitizer sees every hand-over.

#include "framed/thread_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace snapframe::framed {
namespace {

TEST(ThreadQueue, DeliversEverythingInOrderAcrossThreads) {
  // Capacity 0 sets no limit on queued items; 1 makes the producer wait for room again and again.
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{8}}) {
    auto [sender, receiver] = make_queue<int>(capacity);
    constexpr int kItems = 20000;
    std::thread producer([&sender = sender] {
      for (int i = 0; i < kItems; ++i) ASSERT_TRUE(sender.send(i));
      // Ends the receive loop below, which would otherwise wait for more after the last item.
      sender.close();
    });
    int expected = 0;
    while (std::optional<int> item = receiver.receive()) EXPECT_EQ(*item, expected++);
    producer.join();
    EXPECT_EQ(expected, kItems) << "capacity " << capacity;
  }
}

TEST(ThreadQueue, ClosingTheReceiverReleasesABlockedSenderAndFreesTheItems) {
  auto [sender, receiver] = make_queue<std::shared_ptr<int>>(1);
  auto item = std::make_shared<int>(7);
  ASSERT_TRUE(sender.send(item));  // fills the queue
  // Starts as true so that the false checked below must have come from send.
  bool second_sent = true;
  std::thread producer([&, &sender = sender] { second_sent = sender.send(item); });  // waits for room
  // May run before the producer reaches send or while it is blocked there. The queue is full until
  // then, so the second send fails in either order.
  receiver.close();
  producer.join();
  EXPECT_FALSE(second_sent);
  EXPECT_TRUE(sender.receiver_gone());
  EXPECT_EQ(item.use_count(), 1);  // nothing queued keeps it
}

TEST(ThreadQueue, ReceiverSeesWhatWasQueuedBeforeTheEnd) {
  auto [sender, receiver] = make_queue<int>(0);
  std::deque<int> taken;
  // With the sender still open, an empty queue is not an ended one: try_receive returns without
  // waiting and take_all_if_ended refuses.
  EXPECT_FALSE(receiver.try_receive());
  EXPECT_FALSE(receiver.take_all_if_ended(taken));
  std::thread producer([&sender = sender] {
    for (int i = 0; i < 100; ++i) sender.send(i);
    sender.close();
  });
  producer.join();
  // Takes item 0 on its own, which is why 99 items starting at 1 are left for take_all_if_ended.
  EXPECT_EQ(receiver.try_receive(), 0);
  ASSERT_TRUE(receiver.take_all_if_ended(taken));
  ASSERT_EQ(taken.size(), 99u);
  EXPECT_EQ(taken.front(), 1);
  // Ended and drained, so this returns at once instead of waiting.
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(ThreadQueue, ABacklogWaitEndsWhenTheReceiverTakesEnoughNudgesOrGoes) {
  enum class Then { Takes, Nudges, Goes };
  for (Then then : {Then::Takes, Then::Nudges, Then::Goes}) {
    // Named ends rather than a structured binding, which clang 14 cannot
    // capture in a lambda.
    QueueEnds<int> queue = make_queue<int>(0);
    QueueSender<int>& sender = queue.sender;
    QueueReceiver<int>& receiver = queue.receiver;
    // The second argument is the item's weight: four items of 100 make the backlog of 400.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(sender.send(i, 100));
    const QueueSender<int>::Backlog before = sender.backlog();
    ASSERT_EQ(before.weight, 400u);
    std::thread other([&receiver = receiver, then] {
      // Usually after the sender has started waiting; either order must do.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (then == Then::Takes) {
        receiver.receive();
        receiver.receive();
      } else if (then == Then::Nudges) {
        receiver.nudge_sender();
      } else {
        receiver.close();
      }
    });
    // Passing the nudge count read before the other thread started means a nudge that arrives
    // ahead of this wait still ends it. In the Takes case two items leave 200, and reaching the
    // limit exactly is enough.
    sender.wait_for_backlog(200, before.nudges);
    other.join();
    const QueueSender<int>::Backlog after = sender.backlog();
    // Closing the receiver discards what was queued, so the weight falls to 0; a nudge removes
    // nothing.
    EXPECT_EQ(after.weight, then == Then::Takes ? 200u : then == Then::Nudges ? 400u : 0u);
    EXPECT_EQ(after.nudges != before.nudges, then == Then::Nudges);
    EXPECT_EQ(after.receiver_gone, then == Then::Goes);
  }
}

TEST(ThreadQueue, AWaitingReceiverWakesForTheEnd) {
  auto [sender, receiver] = make_queue<int>(4);
  // Holds a value at first, so the final nullopt shows that receive returned it.
  std::optional<int> got = 1;
  std::thread consumer([&, &receiver = receiver] { got = receiver.receive(); });
  // The consumer may not be waiting yet; the end must reach it either way.
  sender.close();
  consumer.join();
  EXPECT_EQ(got, std::nullopt);
}

}  // namespace
}  // namespace snapframe::framed
