// Order and capacity of a channel with several senders, each side blocking
// or asynchronous.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/channel.h"
#include "runtime/executor.h"
#include "test_support.h"

namespace snapframe::runtime {
namespace {

enum class Side { blocking, async };

// seq counts up from 0 separately for each producer, so each stream can be checked on its own
// however the streams interleave.
struct Item {
  int producer;
  int seq;
};

struct OrderCase {
  Side senders;
  Side receiver;
  std::size_t capacity;
};

const char* side_name(Side s) { return s == Side::blocking ? "Blocking" : "Async"; }

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter in its
// output; without it the struct would be shown as raw bytes.
void PrintTo(const OrderCase& c, std::ostream* out) {
  *out << side_name(c.senders) << " senders, " << side_name(c.receiver) << " receiver, capacity "
       << c.capacity;
}

// What the receiving side saw.
struct Received {
  std::vector<Item> items;
  // Largest queue length sampled right after a receive. It is a sample, so a short peak between
  // two receives can be missed.
  std::size_t most_queued = 0;
};

// Sends count items one after another without a thread of its own. The pending continuation holds
// self, which is what keeps the object alive once the caller's pointer is gone.
class AsyncProducer : public std::enable_shared_from_this<AsyncProducer> {
 public:
  AsyncProducer(ExecutorHandle executor, Sender<Item> tx, int producer, int count)
      : executor_(std::move(executor)), tx_(std::move(tx)), producer_(producer), count_(count) {}

  // Each send starts from the continuation of the one before, so a sender
  // never has two items in flight; dropping the last continuation drops tx_.
  void send_next() {
    // Returning without a new send ends the chain: no continuation holds self any more, so the
    // object goes and its Sender with it.
    if (next_ == count_) return;
    tx_.send_async(executor_, Item{producer_, next_},
                   [self = shared_from_this()](SendResult<Item> sent) {
                     ASSERT_TRUE(sent.has_value());
                     // next_ needs no lock, because it is raised before the next send is made and
                     // not touched after it. The next continuation may run on another worker as
                     // soon as that send is issued.
                     ++self->next_;
                     self->send_next();
                   });
  }

 private:
  ExecutorHandle executor_;
  Sender<Item> tx_;
  int producer_;
  int count_;
  int next_ = 0;
};

// Receives in a chain like the producer's, each callback asking for the next item, until an empty
// result marks the end of the channel.
class AsyncConsumer : public std::enable_shared_from_this<AsyncConsumer> {
 public:
  AsyncConsumer(ExecutorHandle executor, Receiver<Item> rx)
      : executor_(std::move(executor)), rx_(std::move(rx)) {}

  std::future<Received> start() {
    // Taken before the first receive, since from then on a worker may already be using this
    // object.
    auto result = finished_.get_future();
    receive_next();
    return result;
  }

 private:
  void receive_next() {
    rx_.recv_async(executor_, [self = shared_from_this()](RecvResult<Item> item) {
      if (!item) {
        // No further receive is asked for here, so seen_ can be moved out and the last reference
        // goes with this callback.
        self->finished_.set_value(std::move(self->seen_));
        return;
      }
      self->seen_.items.push_back(*item);
      // Sampled before the next receive is requested, so a single callback at a time touches
      // seen_.
      self->seen_.most_queued = std::max(self->seen_.most_queued, self->rx_.queued());
      self->receive_next();
    });
  }

  ExecutorHandle executor_;
  Receiver<Item> rx_;
  Received seen_;
  std::promise<Received> finished_;
};

class ChannelOrder : public ::testing::TestWithParam<OrderCase> {
 protected:
  static constexpr int producers = 3;
  static constexpr int items_each = 3000;
  // Four workers let the callbacks of different producers and the consumer overlap in the
  // asynchronous cases.
  Executor executor_{4};
};

TEST_P(ChannelOrder, KeepsEachSendersOrderAndStaysWithinCapacity) {
  const OrderCase c = GetParam();
  auto [tx, rx] = make_channel<Item>(c.capacity);

  std::future<Received> received;
  std::thread blocking_receiver;
  if (c.receiver == Side::async) {
    // The temporary pointer dies at the end of this statement; from then on the pending receive's
    // callback owns the consumer.
    received = std::make_shared<AsyncConsumer>(executor_.handle(), std::move(rx))->start();
  } else {
    std::promise<Received> promise;
    received = promise.get_future();
    blocking_receiver = std::thread([rx = std::move(rx), promise = std::move(promise)]() mutable {
      Received seen;
      // Ends on an empty result, which comes when every sender is gone and the queue is drained.
      // That is why the test has to give up its own tx below.
      while (RecvResult<Item> item = rx.recv()) {
        seen.items.push_back(*item);
        seen.most_queued = std::max(seen.most_queued, rx.queued());
      }
      promise.set_value(std::move(seen));
    });
  }

  std::vector<std::thread> blocking_senders;
  for (int p = 0; p < producers; ++p) {
    if (c.senders == Side::async) {
      std::make_shared<AsyncProducer>(executor_.handle(), tx, p, items_each)->send_next();
    } else {
      // Each thread gets its own Sender, destroyed with the thread's function, so the channel ends
      // only after the slowest producer.
      blocking_senders.emplace_back([tx = tx, p]() mutable {
        for (int i = 0; i < items_each; ++i) ASSERT_TRUE(tx.send(Item{p, i}).has_value());
      });
    }
  }
  { auto last = std::move(tx); }  // only the producers hold senders now

  // The result is ready only after the last sender has gone, so the joins below have no sends left
  // to wait for.
  ASSERT_EQ(received.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const Received seen = received.get();
  for (std::thread& t : blocking_senders) t.join();
  if (blocking_receiver.joinable()) blocking_receiver.join();

  // 3 producers with 3000 items make 9000; a lost or doubled item shows up here before the order
  // is checked.
  ASSERT_EQ(seen.items.size(), static_cast<std::size_t>(producers * items_each));
  // Holds the next seq expected from each producer. Arrivals (0,0), (1,0), (0,1) leave {2, 1, 0},
  // so a following (0,3) would fail because 2 is due.
  std::vector<int> next_seq(producers, 0);
  for (const Item& item : seen.items) {
    ASSERT_EQ(item.seq, next_seq[item.producer]) << "producer " << item.producer;
    ++next_seq[item.producer];
  }
  EXPECT_LE(seen.most_queued, c.capacity);
}

// Capacity 1 is the tightest case, where an item must leave before the next can be placed.
INSTANTIATE_TEST_SUITE_P(
    SendersAndReceiver, ChannelOrder,
    ::testing::Values(OrderCase{Side::blocking, Side::blocking, 4},
                      OrderCase{Side::blocking, Side::async, 16},
                      OrderCase{Side::async, Side::blocking, 16},
                      OrderCase{Side::async, Side::async, 1},
                      OrderCase{Side::async, Side::async, 16}),
    [](const auto& info) {
      // Test names must be unique, and two cases differ only in capacity, so it is part of the
      // name: blocking to async with 16 gives BlockingSendersToAsyncReceiverCapacity16.
      return std::string(side_name(info.param.senders)) + "SendersTo" +
             side_name(info.param.receiver) + "ReceiverCapacity" +
             std::to_string(info.param.capacity);
    });

TEST(ChannelCapacity, BlockingSendWaitsForRoom) {
  auto [tx, rx] = make_channel<int>(3);
  std::atomic<int> sent{0};
  // The only Sender moves into the thread, so the last recv() below reports the end once the
  // thread has sent all five items.
  std::thread sender([tx = std::move(tx), &sent]() mutable {
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(tx.send(i).has_value());
      ++sent;
    }
  });
  // Items 0 to 2 fill the queue and the send of item 3 waits, so the count stops at 3.
  ASSERT_TRUE(testing::eventually([&] { return sent == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room for a wrong fourth send
  EXPECT_EQ(sent, 3);
  EXPECT_EQ(rx.queued(), 3u);

  EXPECT_EQ(rx.recv(), 0);
  ASSERT_TRUE(testing::eventually([&] { return sent == 4; }));
  for (int expected = 1; expected < 5; ++expected) EXPECT_EQ(rx.recv(), expected);
  EXPECT_EQ(rx.recv(), std::nullopt);
  sender.join();
}

// A blocked sender's item moves into the queue as soon as there is room,
// but the sender is woken only once the queue has drained to half, or when
// the receiver goes.
TEST(ChannelCapacity, BlockedSenderIsWokenOnceTheQueueHasDrainedToHalf) {
  for (const bool receiver_goes : {false, true}) {
    auto [tx, rx] = make_channel<int>(8);
    std::atomic<int> sent{0};
    std::thread sender([tx = std::move(tx), &sent]() mutable {
      // Items 0 to 7 fill the eight places, item 8 has to wait, and item 9 is left to show whether
      // the sender went on.
      for (int i = 0; i < 10; ++i) {
        if (!tx.send(i)) return;
        ++sent;
      }
    });
    ASSERT_TRUE(testing::eventually([&] { return sent == 8; }));
    EXPECT_EQ(rx.recv(), 0);  // item 8 moves in; its sender sleeps on
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sent, 8);
    EXPECT_EQ(rx.queued(), 8u);
    if (receiver_goes) {
      // Item 8 is already in the queue, so its send returns success and the count reaches 9. The
      // send of item 9 is then refused, which ends the thread.
      rx.close();
      ASSERT_TRUE(testing::eventually([&] { return sent == 9; })) << "the receiver's going wakes it";
      sender.join();
      continue;
    }
    // Taking 1, 2 and 3 leaves 4 to 8 queued: five items, one more than half of the capacity.
    for (int expected = 1; expected < 4; ++expected) EXPECT_EQ(rx.recv(), expected);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sent, 8);
    EXPECT_EQ(rx.recv(), 4);  // four left: the sender goes on
    ASSERT_TRUE(testing::eventually([&] { return sent == 10; }));
    for (int expected = 5; expected < 10; ++expected) EXPECT_EQ(rx.recv(), expected);
    EXPECT_EQ(rx.recv(), std::nullopt);
    sender.join();
  }
}

// A receive that hands its item on from the sending thread: on the executor
// when the item is there already, else on the thread that sends it or that
// ends the channel, after the channel's lock is released.
TEST(ChannelReceive, OnSenderRunsWhereTheItemComesFrom) {
  Executor executor(1);
  struct Seen {
    std::thread::id thread;
    RecvResult<int> item;
    bool on_worker = false;
  };
  auto receive = [&](Receiver<int>& rx) {
    // Shared ownership keeps the promise alive for get_future() below even when the callback has
    // already run and been destroyed.
    auto seen = std::make_shared<std::promise<Seen>>();
    rx.recv_async_on_sender(executor.handle(), [seen, &rx](RecvResult<int> item) {
      (void)rx.queued();  // the lock is free again
      seen->set_value(Seen{std::this_thread::get_id(), item, on_worker_thread()});
    });
    return seen->get_future();
  };

  auto [tx, rx] = make_channel<int>(4);
  ASSERT_TRUE(tx.send(1).has_value());
  Seen queued = receive(rx).get();
  EXPECT_EQ(queued.item, 1);
  EXPECT_TRUE(queued.on_worker) << "an item already there goes through the executor";

  // The queue is empty now, so this callback is left for the thread that sends item 2.
  std::future<Seen> later = receive(rx);
  std::thread::id sending;
  // The copied Sender isn't the last one, so its end doesn't close the channel, and the join makes
  // sending readable afterwards.
  std::thread([&sending, tx = tx]() mutable {
    sending = std::this_thread::get_id();
    ASSERT_TRUE(tx.send(2).has_value());
  }).join();
  Seen sent = later.get();
  EXPECT_EQ(sent.item, 2);
  EXPECT_EQ(sent.thread, sending);

  std::future<Seen> end = receive(rx);
  std::thread::id ending;
  // The last Sender moves into this thread and is dropped there, so the callback must run on it
  // with an empty result.
  std::thread([&ending, last = std::move(tx)]() mutable {
    ending = std::this_thread::get_id();
    { auto dropped = std::move(last); }
  }).join();
  Seen ended = end.get();
  EXPECT_EQ(ended.item, std::nullopt);
  EXPECT_EQ(ended.thread, ending);
}

TEST(ChannelCapacity, AsyncSendContinuesOncePlacedInTheQueue) {
  std::atomic<int> placed{0};
  Executor executor(2);
  auto [tx, rx] = make_channel<int>(3);
  // Asynchronous sends don't block this loop: all five are issued, three are placed and items 3
  // and 4 stay pending.
  for (int i = 0; i < 5; ++i) {
    tx.send_async(executor.handle(), i, [&placed](SendResult<int> sent) {
      ASSERT_TRUE(sent.has_value());
      ++placed;
    });
  }
  ASSERT_TRUE(testing::eventually([&] { return placed == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(placed, 3);
  EXPECT_EQ(rx.queued(), 3u);

  EXPECT_EQ(rx.recv(), 0);  // frees a place: the fourth item moves in
  ASSERT_TRUE(testing::eventually([&] { return placed == 4; }));
  EXPECT_EQ(rx.queued(), 3u);
  // Taking item 1 frees a place for item 4, which lets the fifth continuation run.
  for (int expected = 1; expected < 5; ++expected) EXPECT_EQ(rx.recv(), expected);
  ASSERT_TRUE(testing::eventually([&] { return placed == 5; }));
}

TEST(ChannelCapacity, MoveOnlyItemsPassThrough) {
  auto [tx, rx] = make_channel<std::unique_ptr<int>>(2);
  ASSERT_TRUE(tx.send(std::make_unique<int>(7)).has_value());
  RecvResult<std::unique_ptr<int>> item = rx.recv();
  // Two layers are checked: the result must hold an item, and that item must be a non-null
  // pointer.
  ASSERT_TRUE(item && *item);
  EXPECT_EQ(**item, 7);
}

}  // namespace
}  // namespace snapframe::runtime
