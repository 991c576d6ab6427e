// Task runtime throughput and latency.
//
// Channel benchmarks move N items from one producer to one consumer through
// a channel of capacity 1 (every item wakes the other side) or 16 (the
// stream pipelines' size), each side blocking on its own thread or running
// as an async continuation chain on the executor. Items are byte vectors of
// 64 KiB moved, not copied, as in a stream pipeline. The baseline is a
// minimal bounded queue (std::mutex, two condition variables) between two
// threads, measured in the same run: the channel's cost relative to it is
// the ratio of the two items/s figures.
//
// Spawn-to-run measures the time from spawn() on a non-worker thread to the
// job starting on an idle worker (a wake-up), and from a worker to another
// job on the same executor.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/channel.h"
#include "runtime/executor.h"

namespace {

using namespace snapframe::runtime;
using Item = std::vector<std::uint8_t>;

constexpr int items_per_run = 20'000;

// A pool of pre-made items so that allocation is not what is measured.
std::vector<Item> make_items() {
  std::vector<Item> items(items_per_run);
  for (Item& item : items) item.resize(64 * 1024);
  return items;
}

class BaselineQueue {
 public:
  explicit BaselineQueue(std::size_t capacity) : capacity_(capacity) {}
  void push(Item item) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return queue_.size() < capacity_; });
    queue_.push_back(std::move(item));
    lock.unlock();
    not_empty_.notify_one();
  }
  Item pop() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return !queue_.empty(); });
    Item item = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return item;
  }

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable not_empty_, not_full_;
  std::deque<Item> queue_;
};

void BM_BaselineMutexQueue(benchmark::State& state) {
  std::vector<Item> items = make_items();
  for (auto _ : state) {
    BaselineQueue queue(static_cast<std::size_t>(state.range(0)));
    std::thread producer([&] {
      for (Item& item : items) queue.push(std::move(item));
    });
    for (int i = 0; i < items_per_run; ++i) items[i] = queue.pop();
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * items_per_run);
}
BENCHMARK(BM_BaselineMutexQueue)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

// Async producer: each send starts from the previous one's continuation.
class AsyncProducer : public std::enable_shared_from_this<AsyncProducer> {
 public:
  AsyncProducer(ExecutorHandle executor, Sender<Item> tx, std::vector<Item>& items)
      : executor_(std::move(executor)), tx_(std::move(tx)), items_(items) {}
  void send_next() {
    if (next_ == items_.size()) return;
    tx_.send_async(executor_, std::move(items_[next_]), [self = shared_from_this()](SendResult<Item>) {
      ++self->next_;
      self->send_next();
    });
  }

 private:
  ExecutorHandle executor_;
  Sender<Item> tx_;
  std::vector<Item>& items_;
  std::size_t next_ = 0;
};

class AsyncConsumer : public std::enable_shared_from_this<AsyncConsumer> {
 public:
  AsyncConsumer(ExecutorHandle executor, Receiver<Item> rx, std::vector<Item>& items,
                std::promise<void>& done)
      : executor_(std::move(executor)), rx_(std::move(rx)), items_(items), done_(done) {}
  void receive_next() {
    rx_.recv_async(executor_, [self = shared_from_this()](RecvResult<Item> item) {
      if (!item) {
        self->done_.set_value();
        return;
      }
      self->items_[self->next_++] = std::move(*item);
      self->receive_next();
    });
  }

 private:
  ExecutorHandle executor_;
  Receiver<Item> rx_;
  std::vector<Item>& items_;
  std::promise<void>& done_;
  std::size_t next_ = 0;
};

enum Side : int { blocking = 0, async = 1 };

// range(0): capacity; range(1): producer side; range(2): consumer side.
void BM_Channel(benchmark::State& state) {
  const auto capacity = static_cast<std::size_t>(state.range(0));
  const Side producer_side = static_cast<Side>(state.range(1));
  const Side consumer_side = static_cast<Side>(state.range(2));
  std::vector<Item> source = make_items();
  std::vector<Item> sink(items_per_run);
  Executor executor(2);

  for (auto _ : state) {
    auto [tx, rx] = make_channel<Item>(capacity);
    std::promise<void> consumed;
    std::thread producer_thread;
    std::thread consumer_thread;
    if (consumer_side == async) {
      std::make_shared<AsyncConsumer>(executor.handle(), std::move(rx), sink, consumed)->receive_next();
    } else {
      consumer_thread = std::thread([rx = std::move(rx), &sink, &consumed]() mutable {
        std::size_t next = 0;
        while (RecvResult<Item> item = rx.recv()) sink[next++] = std::move(*item);
        consumed.set_value();
      });
    }
    if (producer_side == async) {
      std::make_shared<AsyncProducer>(executor.handle(), std::move(tx), source)->send_next();
    } else {
      producer_thread = std::thread([tx = std::move(tx), &source]() mutable {
        for (Item& item : source) (void)tx.send(std::move(item));
      });
    }
    consumed.get_future().wait();
    if (producer_thread.joinable()) producer_thread.join();
    if (consumer_thread.joinable()) consumer_thread.join();
    std::swap(source, sink);
  }
  state.SetItemsProcessed(state.iterations() * items_per_run);
  state.SetLabel(std::string(producer_side == blocking ? "blocking" : "async") + " -> " +
                 (consumer_side == blocking ? "blocking" : "async"));
}
BENCHMARK(BM_Channel)
    ->ArgNames({"capacity", "producer", "consumer"})
    ->ArgsProduct({{1, 16}, {blocking, async}, {blocking, async}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// From a non-worker thread to an idle worker: includes the worker's wake-up.
void BM_SpawnToRunFromOutside(benchmark::State& state) {
  Executor executor(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::atomic<std::int64_t> started_ns{0};
    const auto spawned = std::chrono::steady_clock::now();
    executor.spawn([&] {
      started_ns.store((std::chrono::steady_clock::now() - spawned).count(), std::memory_order_release);
      started_ns.notify_one();
    });
    started_ns.wait(0, std::memory_order_acquire);
    state.SetIterationTime(static_cast<double>(started_ns.load()) * 1e-9);
    // Let the worker fall asleep again so every spawn measures a wake-up.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}
BENCHMARK(BM_SpawnToRunFromOutside)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A chain of jobs each spawning the next from its worker: the hot path of a
// task resuming another.
void BM_SpawnToRunChained(benchmark::State& state) {
  Executor executor(static_cast<std::size_t>(state.range(0)));
  constexpr int chain = 10'000;
  for (auto _ : state) {
    std::promise<void> done;
    struct Link {
      static void next(ExecutorHandle executor, int left, std::promise<void>& done) {
        if (left == 0) {
          done.set_value();
          return;
        }
        executor.spawn([executor, left, &done] { next(executor, left - 1, done); });
      }
    };
    Link::next(executor.handle(), chain, done);
    done.get_future().wait();
  }
  state.SetItemsProcessed(state.iterations() * chain);
}
BENCHMARK(BM_SpawnToRunChained)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
