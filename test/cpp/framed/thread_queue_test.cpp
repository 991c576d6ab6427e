// The queue between JavaScript and a Decompressor's worker, driven from two
// real threads so that ThreadSanitizer sees every hand-over.

#include "framed/thread_queue.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace snapframe::framed {
namespace {

TEST(ThreadQueue, DeliversEverythingInOrderAcrossThreads) {
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{8}}) {
    auto [sender, receiver] = make_queue<int>(capacity);
    constexpr int kItems = 20000;
    std::thread producer([&sender = sender] {
      for (int i = 0; i < kItems; ++i) ASSERT_TRUE(sender.send(i));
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
  bool second_sent = true;
  std::thread producer([&, &sender = sender] { second_sent = sender.send(item); });  // waits for room
  receiver.close();
  producer.join();
  EXPECT_FALSE(second_sent);
  EXPECT_TRUE(sender.receiver_gone());
  EXPECT_EQ(item.use_count(), 1);  // nothing queued keeps it
}

TEST(ThreadQueue, ReceiverSeesWhatWasQueuedBeforeTheEnd) {
  auto [sender, receiver] = make_queue<int>(0);
  std::deque<int> taken;
  EXPECT_FALSE(receiver.try_receive());
  EXPECT_FALSE(receiver.take_all_if_ended(taken));
  std::thread producer([&sender = sender] {
    for (int i = 0; i < 100; ++i) sender.send(i);
    sender.close();
  });
  producer.join();
  EXPECT_EQ(receiver.try_receive(), 0);
  ASSERT_TRUE(receiver.take_all_if_ended(taken));
  ASSERT_EQ(taken.size(), 99u);
  EXPECT_EQ(taken.front(), 1);
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(ThreadQueue, AWaitingReceiverWakesForTheEnd) {
  auto [sender, receiver] = make_queue<int>(4);
  std::optional<int> got = 1;
  std::thread consumer([&, &receiver = receiver] { got = receiver.receive(); });
  sender.close();
  consumer.join();
  EXPECT_EQ(got, std::nullopt);
}

}  // namespace
}  // namespace snapframe::framed
