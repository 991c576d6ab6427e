#pragma once
// A first-in first-out queue between exactly two threads, split into a
// sending end and a receiving end. Dropping either end closes that side:
// a closed sending side lets the receiver take what is queued and then see
// the end; a closed receiving side makes every later send fail and frees
// what was still queued. A capacity of 0 means unbounded (send never waits).
//
// A sender may instead bound what it keeps queued by weight (bytes, say):
// each item is sent with its weight, and wait_for_backlog() waits until the
// receiver has taken enough. The receiver can also nudge such a waiting
// sender awake, for something the sender watches elsewhere.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace snapframe::framed {

namespace detail {

template <class T>
struct QueueEntry {
  T item;
  size_t weight;
};

template <class T>
struct QueueCore {
  explicit QueueCore(size_t capacity) : capacity(capacity) {}

  std::mutex mutex;
  std::condition_variable readable;
  std::condition_variable writable;
  std::deque<QueueEntry<T>> items;
  const size_t capacity;
  size_t queued_weight = 0;
  uint64_t nudges = 0;
  // Whether either side waits, so that a change without a waiter spares
  // the wake-up call.
  bool receiver_waiting = false;
  bool sender_waiting = false;
  bool sender_gone = false;
  bool receiver_gone = false;

  bool full() const { return capacity != 0 && items.size() >= capacity; }
};

}  // namespace detail

template <class T>
class QueueSender {
 public:
  QueueSender() = default;
  explicit QueueSender(std::shared_ptr<detail::QueueCore<T>> core) : core_(std::move(core)) {}
  QueueSender(QueueSender&&) noexcept = default;
  QueueSender& operator=(QueueSender&& other) noexcept {
    if (this != &other) {
      close();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~QueueSender() { close(); }

  // Queues `item`, waiting while a bounded queue is full; `weight` counts
  // in the backlog until the receiver takes the item. False (the item is
  // dropped) once the receiving end is gone.
  bool send(T item, size_t weight = 0) {
    if (!core_) return false;
    std::unique_lock lock(core_->mutex);
    core_->writable.wait(lock, [&] { return core_->receiver_gone || !core_->full(); });
    if (core_->receiver_gone) return false;
    core_->items.push_back({std::move(item), weight});
    core_->queued_weight += weight;
    const bool wake = core_->receiver_waiting;
    lock.unlock();
    if (wake) core_->readable.notify_one();
    return true;
  }

  // The weight of the items not yet taken, and the receiver's nudges so
  // far (a count).
  struct Backlog {
    size_t weight = 0;
    uint64_t nudges = 0;
    bool receiver_gone = true;
  };
  Backlog backlog() const {
    if (!core_) return {};
    std::lock_guard lock(core_->mutex);
    return {core_->queued_weight, core_->nudges, core_->receiver_gone};
  }

  // Waits until the backlog weighs at most `limit`, the receiving end is
  // gone, or the receiver has nudged since the backlog() that gave
  // `seen_nudges`. Read the backlog first, then look at what a nudge
  // announces, then wait: a nudge in between ends the wait at once.
  void wait_for_backlog(size_t limit, uint64_t seen_nudges) {
    if (!core_) return;
    std::unique_lock lock(core_->mutex);
    core_->sender_waiting = true;
    core_->writable.wait(lock, [&] {
      return core_->receiver_gone || core_->queued_weight <= limit || core_->nudges != seen_nudges;
    });
    core_->sender_waiting = false;
  }

  // Whether the receiving end is gone, so that nothing sent is ever taken.
  bool receiver_gone() const {
    if (!core_) return true;
    std::lock_guard lock(core_->mutex);
    return core_->receiver_gone;
  }

  void close() {
    if (!core_) return;
    {
      std::lock_guard lock(core_->mutex);
      core_->sender_gone = true;
    }
    core_->readable.notify_all();
    core_.reset();
  }

 private:
  std::shared_ptr<detail::QueueCore<T>> core_;
};

template <class T>
class QueueReceiver {
 public:
  QueueReceiver() = default;
  explicit QueueReceiver(std::shared_ptr<detail::QueueCore<T>> core) : core_(std::move(core)) {}
  QueueReceiver(QueueReceiver&&) noexcept = default;
  QueueReceiver& operator=(QueueReceiver&& other) noexcept {
    if (this != &other) {
      close();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~QueueReceiver() { close(); }

  // The next item, waiting while the queue is empty and the sender is
  // still there; nothing once the queue is closed and drained.
  std::optional<T> receive() {
    if (!core_) return std::nullopt;
    std::unique_lock lock(core_->mutex);
    if (!core_->sender_gone && core_->items.empty()) {
      core_->receiver_waiting = true;
      core_->readable.wait(lock, [&] { return core_->sender_gone || !core_->items.empty(); });
      core_->receiver_waiting = false;
    }
    return take(lock);
  }

  // The next item if one is queued right now; never waits.
  std::optional<T> try_receive() {
    if (!core_) return std::nullopt;
    std::unique_lock lock(core_->mutex);
    return take(lock);
  }

  // Once the sending end is gone, moves every queued item to `out` and
  // returns true: nothing more will come. Never waits.
  bool take_all_if_ended(std::deque<T>& out) {
    if (!core_) return true;
    std::lock_guard lock(core_->mutex);
    if (!core_->sender_gone) return false;
    for (detail::QueueEntry<T>& entry : core_->items) out.push_back(std::move(entry.item));
    core_->items.clear();
    core_->queued_weight = 0;
    return true;
  }

  // Ends a sender's wait_for_backlog(), for news it looks for elsewhere.
  void nudge_sender() {
    if (!core_) return;
    std::unique_lock lock(core_->mutex);
    ++core_->nudges;
    const bool wake = core_->sender_waiting;
    lock.unlock();
    if (wake) core_->writable.notify_one();
  }

  void close() {
    if (!core_) return;
    std::deque<detail::QueueEntry<T>> dropped;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_gone = true;
      dropped.swap(core_->items);
      core_->queued_weight = 0;
    }
    core_->writable.notify_all();
    core_.reset();
    // `dropped` is freed here, outside the lock.
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    if (core_->items.empty()) return std::nullopt;
    std::optional<T> item(std::move(core_->items.front().item));
    core_->queued_weight -= core_->items.front().weight;
    core_->items.pop_front();
    const bool wake = core_->capacity != 0 || core_->sender_waiting;
    lock.unlock();
    if (wake) core_->writable.notify_one();
    return item;
  }

  std::shared_ptr<detail::QueueCore<T>> core_;
};

template <class T>
struct QueueEnds {
  QueueSender<T> sender;
  QueueReceiver<T> receiver;
};

// A new queue holding at most `capacity` items (0: no limit).
template <class T>
QueueEnds<T> make_queue(size_t capacity) {
  auto core = std::make_shared<detail::QueueCore<T>>(capacity);
  return {QueueSender<T>(core), QueueReceiver<T>(core)};
}

}  // namespace snapframe::framed
