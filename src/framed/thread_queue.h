#pragma once
// A first-in first-out queue between exactly two threads, split into a
// sending end and a receiving end. Dropping either end closes that side:
// a closed sending side lets the receiver take what is queued and then see
// the end; a closed receiving side makes every later send fail and frees
// what was still queued. A capacity of 0 means unbounded (send never waits).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace snapframe::framed {

namespace detail {

template <class T>
struct QueueCore {
  explicit QueueCore(size_t capacity) : capacity(capacity) {}

  std::mutex mutex;
  std::condition_variable readable;
  std::condition_variable writable;
  std::deque<T> items;
  const size_t capacity;
  // Whether the receiver waits, so that a send without one spares the
  // wake-up call.
  bool receiver_waiting = false;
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

  // Queues `item`, waiting while a bounded queue is full. False (the item
  // is dropped) once the receiving end is gone.
  bool send(T item) {
    if (!core_) return false;
    std::unique_lock lock(core_->mutex);
    core_->writable.wait(lock, [&] { return core_->receiver_gone || !core_->full(); });
    if (core_->receiver_gone) return false;
    core_->items.push_back(std::move(item));
    const bool wake = core_->receiver_waiting;
    lock.unlock();
    if (wake) core_->readable.notify_one();
    return true;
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
    for (T& item : core_->items) out.push_back(std::move(item));
    core_->items.clear();
    return true;
  }

  void close() {
    if (!core_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_gone = true;
      dropped.swap(core_->items);
    }
    core_->writable.notify_all();
    core_.reset();
    // `dropped` is freed here, outside the lock.
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    if (core_->items.empty()) return std::nullopt;
    std::optional<T> item(std::move(core_->items.front()));
    core_->items.pop_front();
    const bool was_bounded = core_->capacity != 0;
    lock.unlock();
    if (was_bounded) core_->writable.notify_one();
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
