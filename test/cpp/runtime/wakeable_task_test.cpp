#include "runtime/wakeable_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "runtime/channel.h"
#include "runtime/executor.h"
#include "test_support.h"

namespace snapframe::runtime {
namespace {

// A source that is fed from another thread and, when asked too early,
// calls back later: the shape of a JavaScript stream read from a task.
class CallbackSource {
 public:
  struct NotYet {};
  struct End {};
  using Outcome = std::variant<int, End, NotYet>;

  Outcome next(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (!items_.empty()) {
      int item = items_.front();
      items_.pop_front();
      return item;
    }
    if (ended_) return End{};
    waiter_ = std::move(wake);
    return NotYet{};
  }
  void push(int item) { settle([&] { items_.push_back(item); }); }
  void end() { settle([&] { ended_ = true; }); }

 private:
  template <class Change>
  void settle(Change change) {
    std::function<void()> waiter;
    {
      std::lock_guard lock(mutex_);
      change();
      waiter = std::exchange(waiter_, nullptr);
    }
    if (waiter) waiter();
  }

  std::mutex mutex_;
  std::deque<int> items_;
  bool ended_ = false;
  std::function<void()> waiter_;
};

// Moves items from the source into `input` while racing the next item
// against the output's receiver going away; the receiver-gone check comes
// first on every turn.
class Pump final : public WakeableTask {
 public:
  Pump(ExecutorHandle executor, CallbackSource& source, Sender<int> input, Sender<int> output_watch)
      : WakeableTask(std::move(executor)), source_(source), input_(std::move(input)),
        output_watch_(std::move(output_watch)) {}

 private:
  enum Send : int { none, waiting, sent, refused };

  void step() override {
    if (!watch_started_) {
      watch_started_ = true;
      watch_ = output_watch_->watch_receiver_gone(executor(), waker());
    }
    switch (send_.load()) {
      case waiting:
        return;  // woken by the watch; the send's continuation resumes us
      case refused:
        return stop();
      case sent:
        send_ = none;
        break;
      default:
        break;
    }
    if (output_watch_->receiver_gone()) return stop();
    CallbackSource::Outcome outcome = source_.next(waker());
    if (std::holds_alternative<CallbackSource::NotYet>(outcome)) return;
    if (std::holds_alternative<CallbackSource::End>(outcome)) return stop();
    send_ = waiting;
    input_->send_async(executor(), std::get<int>(outcome),
                       [self = std::static_pointer_cast<Pump>(shared_from_this())](SendResult<int> r) {
                         self->send_ = r.has_value() ? sent : refused;
                         self->wake();
                       });
  }

  void stop() {
    finish();
    watch_.reset();
    input_.reset();
    output_watch_.reset();
  }

  CallbackSource& source_;
  std::optional<Sender<int>> input_;
  std::optional<Sender<int>> output_watch_;
  ReceiverGoneWatch watch_;
  bool watch_started_ = false;
  std::atomic<int> send_{none};
};

struct PumpRig {
  CallbackSource source;
  std::optional<Receiver<int>> input_rx;
  std::optional<Receiver<int>> output_rx;
  std::weak_ptr<Pump> pump;
  Executor executor{3};  // last: stopped before the rest goes

  PumpRig() {
    auto [input_tx, input] = make_channel<int>(4);
    auto [output_tx, output] = make_channel<int>(4);
    input_rx.emplace(std::move(input));
    output_rx.emplace(std::move(output));
    auto task = std::make_shared<Pump>(executor.handle(), source, std::move(input_tx),
                                       std::move(output_tx));
    pump = task;
    task->wake();
  }
};

TEST(WakeableTask, PumpForwardsEveryItemInOrderUntilTheSourceEnds) {
  PumpRig rig;
  std::thread feeder([&] {
    for (int i = 0; i < 500; ++i) {
      rig.source.push(i);
      if (i % 7 == 0) std::this_thread::yield();
    }
    rig.source.end();
  });
  for (int expected = 0; expected < 500; ++expected) ASSERT_EQ(rig.input_rx->recv(), expected);
  EXPECT_EQ(rig.input_rx->recv(), std::nullopt);  // the pump stopped and let go of its sender
  feeder.join();
  EXPECT_TRUE(testing::eventually([&] { return rig.pump.expired(); }));
}

TEST(WakeableTask, ReceiverGoneStopsAPumpWaitingForTheSource) {
  PumpRig rig;
  rig.output_rx.reset();
  EXPECT_EQ(rig.input_rx->recv(), std::nullopt);
}

TEST(WakeableTask, ReceiverGoneWinsOverAnItemReadyAtTheSameTime) {
  PumpRig rig;
  rig.output_rx.reset();
  rig.source.push(1);
  EXPECT_EQ(rig.input_rx->recv(), std::nullopt);
}

// Counts wakes handled by steps and checks that no two steps overlap.
class Counter final : public WakeableTask {
 public:
  using WakeableTask::WakeableTask;
  std::atomic<int> events{0};
  std::atomic<int> handled{0};
  std::atomic<int> overlaps{0};

 private:
  void step() override {
    if (inside_.exchange(true)) ++overlaps;
    handled = events.load();
    inside_ = false;
  }
  std::atomic<bool> inside_{false};
};

TEST(WakeableTask, StepsNeverOverlapAndNoWakeIsLost) {
  Executor executor(4);
  auto counter = std::make_shared<Counter>(executor.handle());
  constexpr int threads = 4;
  constexpr int wakes_each = 5000;
  std::vector<std::thread> wakers;
  for (int t = 0; t < threads; ++t) {
    wakers.emplace_back([&] {
      for (int i = 0; i < wakes_each; ++i) {
        ++counter->events;
        counter->wake();
      }
    });
  }
  for (std::thread& t : wakers) t.join();
  EXPECT_TRUE(testing::eventually([&] { return counter->handled == threads * wakes_each; }));
  EXPECT_EQ(counter->overlaps, 0);
}

// Each round needs two events, each handed over by a plain release store
// and a wake from a thread of its own, as a send's result reaches a pump
// while its source answers: the second wake often finds a step already
// queued, and that step must still see what was stored before it.
class TwoEventRounds final : public WakeableTask {
 public:
  using WakeableTask::WakeableTask;
  std::atomic<bool> events[2] = {};
  std::atomic<int> rounds{0};

 protected:
  void step() override {
    if (!events[0].load(std::memory_order_acquire) || !events[1].load(std::memory_order_acquire)) return;
    events[0].store(false, std::memory_order_relaxed);
    events[1].store(false, std::memory_order_relaxed);
    rounds.fetch_add(1, std::memory_order_release);
  }
};

TEST(WakeableTask, AWakeFindingAStepQueuedIsSeenByThatStep) {
  Executor executor(2);
  auto task = std::make_shared<TwoEventRounds>(executor.handle());
  constexpr int kRounds = 100000;
  std::atomic<bool> stuck{false};
  std::vector<std::thread> threads;
  for (int side = 0; side < 2; ++side) {
    threads.emplace_back([&, side] {
      for (int round = 0; round < kRounds && !stuck.load(); ++round) {
        while (task->rounds.load(std::memory_order_acquire) < round) {
          if (stuck.load()) return;
        }
        task->events[side].store(true, std::memory_order_release);
        task->wake();
      }
    });
  }
  // Stuck means no round for a while; a slow machine only takes longer.
  int seen = -1;
  while (!stuck && task->rounds.load() < kRounds) {
    seen = task->rounds.load();
    stuck = !testing::eventually([&] { return task->rounds.load() != seen; }, std::chrono::seconds(5));
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(stuck) << "stuck after " << seen << " rounds";
}

TEST(WakeableTask, ARefusedStartFreesTheTaskAndLaterWakesDoNothing) {
  testing::ThreadAllowance allowance(0);
  Executor executor(1, allowance.starter());
  auto counter = std::make_shared<Counter>(executor.handle());
  std::weak_ptr<Counter> alive = counter;
  EXPECT_EQ(counter->start().outcome, SpawnResult::Outcome::NoThread);
  counter->wake();  // a task left idle would try the executor again
  EXPECT_EQ(allowance.refused(), 1);
  counter.reset();
  EXPECT_TRUE(alive.expired());
}

}  // namespace
}  // namespace snapframe::runtime
