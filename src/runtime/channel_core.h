#pragma once
// The state a channel's handles share; use it through channel.h.
//
// Invariants, under `mutex_`:
// - a sender waits only while the queue is full, so when the receiver takes
//   an item the first waiting sender's item moves straight into the queue,
//   keeping the order in which senders arrived;
// - the receiver waits only while the queue is empty, so a send hands its
//   item to a waiting receiver directly;
// - a blocked sender whose item has moved into the queue is woken once the
//   queue has drained to half (channels of 8 items or more), not at once:
//   waking it for every item taken cost the receiving thread a switch each
//   time, since the woken thread tends to take the waker's processor. A
//   sender with more to send would only block again on the full queue.
// A blocked thread waits for the outcome in its own record (on its stack);
// the condition variables belong to the core so that they can be notified
// after the lock is released. Only one thread can block receiving; blocked
// senders share one condition variable, notified for all of them only when
// more than one waits.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "common/expected.h"
#include "runtime/deferred_wakeups.h"
#include "runtime/executor.h"
#include "runtime/unique_function.h"

namespace snapframe::runtime {

// A send refused because the receiver is gone; the item comes back.
template <class T>
struct SendError {
  T item;
};

template <class T>
using SendResult = Expected<void, SendError<T>>;

// The next item, or std::nullopt for the end: every sender gone and the queue empty.
template <class T>
using RecvResult = std::optional<T>;

template <class T>
using SendContinuation = UniqueFunction<void(SendResult<T>)>;

template <class T>
using RecvContinuation = UniqueFunction<void(RecvResult<T>)>;

namespace detail {

template <class T>
class ChannelCore {
 public:
  explicit ChannelCore(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  ChannelCore(const ChannelCore&) = delete;
  ChannelCore& operator=(const ChannelCore&) = delete;

  // ---- sending side

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void drop_sender() {
    DeferredWakeups wakeups;
    std::lock_guard lock(mutex_);
    if (--senders_ == 0) end_waiting_receivers(wakeups);
  }

  SendResult<T> send(T item) {
    DeferredWakeups wakeups;
    std::unique_lock lock(mutex_);
    if (!receiver_alive_) return refused(std::move(item));
    if (hand_to_receiver(item, wakeups) || queue_if_room(item)) return {};
    BlockedSend blocked;
    blocked.item.emplace(std::move(item));
    send_waiters_.emplace_back(std::in_place_type<BlockedSend*>, &blocked);
    ++blocked_senders_;
    sender_wake_.wait(lock, [&] { return blocked.outcome != BlockedSend::Outcome::Waiting; });
    --blocked_senders_;
    if (blocked.outcome == BlockedSend::Outcome::Sent) return {};
    return refused(std::move(*blocked.item));
  }

  void send_async(const ExecutorHandle& executor, T item, SendContinuation<T> then) {
    DeferredWakeups wakeups;
    std::lock_guard lock(mutex_);
    if (!receiver_alive_) {
      wakeups.spawn(executor, refusal(std::move(then), std::move(item)));
    } else if (hand_to_receiver(item, wakeups) || queue_if_room(item)) {
      wakeups.spawn(executor, [then = std::move(then)]() mutable { then(SendResult<T>{}); });
    } else {
      send_waiters_.emplace_back(std::in_place_type<AsyncSend>,
                                 AsyncSend{executor, std::move(item), std::move(then)});
    }
  }

  std::optional<T> try_send(T item) {
    DeferredWakeups wakeups;
    std::lock_guard lock(mutex_);
    if (receiver_alive_ && (hand_to_receiver(item, wakeups) || queue_if_room(item))) return std::nullopt;
    return std::optional<T>(std::move(item));
  }

  bool receiver_gone() const { return receiver_gone_.load(std::memory_order_acquire); }

  // Returns an id for unwatch_receiver_gone, or 0 when the receiver is
  // already gone and `then` has been spawned.
  std::uint64_t watch_receiver_gone(const ExecutorHandle& executor, Job then) {
    DeferredWakeups wakeups;
    std::lock_guard lock(mutex_);
    if (!receiver_alive_) {
      wakeups.spawn(executor, std::move(then));
      return 0;
    }
    const std::uint64_t id = ++last_watch_id_;
    gone_watchers_.push_back(GoneWatcher{id, executor, std::move(then)});
    return id;
  }

  void unwatch_receiver_gone(std::uint64_t id) {
    Job discarded;  // destroyed after the lock is released
    std::lock_guard lock(mutex_);
    for (auto it = gone_watchers_.begin(); it != gone_watchers_.end(); ++it) {
      if (it->id == id) {
        discarded = std::move(it->then);
        gone_watchers_.erase(it);
        return;
      }
    }
  }

  // ---- receiving side

  RecvResult<T> recv() {
    DeferredWakeups wakeups;
    std::unique_lock lock(mutex_);
    if (RecvResult<T> item = take_front(wakeups)) return item;
    if (senders_ == 0 || !receiver_alive_) return std::nullopt;
    BlockedRecv blocked;
    recv_waiters_.emplace_back(std::in_place_type<BlockedRecv*>, &blocked);
    receiver_wake_.wait(lock, [&] { return blocked.done; });
    return std::move(blocked.item);
  }

  std::optional<RecvResult<T>> try_recv() {
    DeferredWakeups wakeups;
    std::lock_guard lock(mutex_);
    if (RecvResult<T> item = take_front(wakeups)) return item;
    if (senders_ == 0 || !receiver_alive_) return RecvResult<T>(std::nullopt);
    return std::nullopt;
  }

  void recv_async(const ExecutorHandle& executor, RecvContinuation<T> then, bool on_sender = false) {
    DeferredWakeups wakeups;
    std::lock_guard lock(mutex_);
    if (RecvResult<T> item = take_front(wakeups)) {
      wakeups.spawn(executor, delivery(std::move(then), std::move(item)));
    } else if (senders_ == 0 || !receiver_alive_) {
      wakeups.spawn(executor, delivery(std::move(then), std::nullopt));
    } else {
      recv_waiters_.emplace_back(std::in_place_type<AsyncRecv>, AsyncRecv{executor, std::move(then), on_sender});
    }
  }

  std::size_t queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

  // Refuses every waiting and later send (giving the items back), discards
  // the queued items, wakes the receiver-gone watchers, and ends a receive of
  // the receiver's own that is still pending; later receives report the
  // end. Calling it again changes nothing.
  void drop_receiver() {
    std::deque<T> discarded;  // destroyed after the lock is released
    DeferredWakeups wakeups;
    std::lock_guard lock(mutex_);
    receiver_alive_ = false;
    receiver_gone_.store(true, std::memory_order_release);
    discarded.swap(queue_);
    for (SendWaiter& waiter : send_waiters_) {
      if (BlockedSend** blocked = std::get_if<BlockedSend*>(&waiter)) {
        (*blocked)->outcome = BlockedSend::Outcome::Refused;
        wakeups.notify(sender_wake_, true);
      } else {
        AsyncSend& pending = std::get<AsyncSend>(waiter);
        wakeups.spawn(pending.executor, refusal(std::move(pending.then), std::move(pending.item)));
      }
    }
    send_waiters_.clear();
    if (std::exchange(sent_asleep_, 0) > 0) wakeups.notify(sender_wake_, true);
    end_waiting_receivers(wakeups);
    for (GoneWatcher& watcher : gone_watchers_) wakeups.spawn(watcher.executor, std::move(watcher.then));
    gone_watchers_.clear();
  }

 private:
  struct BlockedSend {
    enum class Outcome { Waiting, Sent, Refused };
    std::optional<T> item;
    Outcome outcome = Outcome::Waiting;
  };
  struct BlockedRecv {
    RecvResult<T> item;
    bool done = false;
  };
  struct AsyncSend {
    ExecutorHandle executor;
    T item;
    SendContinuation<T> then;
  };
  struct AsyncRecv {
    ExecutorHandle executor;
    RecvContinuation<T> then;
    bool on_sender;  // runs on the thread that completes it, not on `executor`
  };
  struct GoneWatcher {
    std::uint64_t id;
    ExecutorHandle executor;
    Job then;
  };
  using SendWaiter = std::variant<BlockedSend*, AsyncSend>;
  using RecvWaiter = std::variant<BlockedRecv*, AsyncRecv>;

  static SendResult<T> refused(T item) { return unexpected(SendError<T>{std::move(item)}); }

  static Job refusal(SendContinuation<T> then, T item) {
    return [then = std::move(then), item = std::move(item)]() mutable {
      then(refused(std::move(item)));
    };
  }

  static Job delivery(RecvContinuation<T> then, RecvResult<T> item) {
    return [then = std::move(then), item = std::move(item)]() mutable { then(std::move(item)); };
  }

  static void complete(AsyncRecv& pending, RecvResult<T> item, DeferredWakeups& wakeups) {
    Job job = delivery(std::move(pending.then), std::move(item));
    if (pending.on_sender) {
      wakeups.run_here(std::move(job));
    } else {
      wakeups.spawn(pending.executor, std::move(job));
    }
  }

  bool hand_to_receiver(T& item, DeferredWakeups& wakeups) {
    if (recv_waiters_.empty()) return false;
    RecvWaiter& waiter = recv_waiters_.front();
    if (BlockedRecv** blocked = std::get_if<BlockedRecv*>(&waiter)) {
      (*blocked)->item.emplace(std::move(item));
      (*blocked)->done = true;
      wakeups.notify(receiver_wake_, false);
    } else {
      complete(std::get<AsyncRecv>(waiter), RecvResult<T>(std::move(item)), wakeups);
    }
    recv_waiters_.pop_front();
    return true;
  }

  bool queue_if_room(T& item) {
    if (!send_waiters_.empty() || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(item));
    return true;
  }

  RecvResult<T> take_front(DeferredWakeups& wakeups) {
    if (queue_.empty()) return std::nullopt;
    RecvResult<T> item(std::move(queue_.front()));
    queue_.pop_front();
    if (!send_waiters_.empty()) {
      SendWaiter& waiter = send_waiters_.front();
      if (BlockedSend** blocked = std::get_if<BlockedSend*>(&waiter)) {
        queue_.push_back(std::move(*(*blocked)->item));
        (*blocked)->outcome = BlockedSend::Outcome::Sent;
        ++sent_asleep_;
      } else {
        AsyncSend& pending = std::get<AsyncSend>(waiter);
        queue_.push_back(std::move(pending.item));
        wakeups.spawn(pending.executor,
                   [then = std::move(pending.then)]() mutable { then(SendResult<T>{}); });
      }
      send_waiters_.pop_front();
    }
    if (sent_asleep_ > 0 && queue_.size() <= resume_mark()) {
      sent_asleep_ = 0;
      // With several blocked, all must look, or the one whose item went
      // could sleep on.
      wakeups.notify(sender_wake_, blocked_senders_ > 1);
    }
    return item;
  }

  // How far the queue drains before senders whose items it took are woken.
  std::size_t resume_mark() const { return capacity_ >= 8 ? capacity_ / 2 : capacity_; }

  // Called when the last sender goes (the queue is then empty whenever a
  // receive waits) or when the receiver goes with a receive of its own pending.
  void end_waiting_receivers(DeferredWakeups& wakeups) {
    for (RecvWaiter& waiter : recv_waiters_) {
      if (BlockedRecv** blocked = std::get_if<BlockedRecv*>(&waiter)) {
        (*blocked)->done = true;
        wakeups.notify(receiver_wake_, false);
      } else {
        complete(std::get<AsyncRecv>(waiter), std::nullopt, wakeups);
      }
    }
    recv_waiters_.clear();
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable receiver_wake_;
  std::condition_variable sender_wake_;
  std::size_t blocked_senders_ = 0;
  std::size_t sent_asleep_ = 0;  // blocked senders whose items are queued, not yet woken
  std::deque<T> queue_;
  std::deque<SendWaiter> send_waiters_;
  std::deque<RecvWaiter> recv_waiters_;
  std::vector<GoneWatcher> gone_watchers_;
  std::size_t senders_ = 1;
  bool receiver_alive_ = true;
  std::atomic<bool> receiver_gone_{false};
  std::uint64_t last_watch_id_ = 0;
};

}  // namespace detail
}  // namespace snapframe::runtime
