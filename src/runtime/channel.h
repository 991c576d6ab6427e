#pragma once
// Bounded FIFO channel: copyable Sender handles, one move-only Receiver.
//
// Each operation comes in two forms: blocking, for threads of the blocking
// pool, and asynchronous, taking a continuation that the given executor runs
// once there is room or an item. A continuation never runs inside the call
// that registered it, and it is destroyed without running if its executor
// has shut down by then.
//
// Closing is implicit: the receiver going away refuses every waiting and
// later send (the item comes back in SendError) and wakes the receiver-gone
// watchers; the last sender going away makes receive report the end once the
// queue is drained.
//
// A moved-from handle may only be destroyed or assigned to.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "runtime/channel_core.h"
#include "runtime/executor.h"
#include "runtime/job.h"

namespace snapframe::runtime {

template <class T>
class Sender;
template <class T>
class Receiver;

// Keeps a receiver-gone wait registered; destroying it withdraws the wait
// (and destroys its continuation) if it has not fired yet. A task that stops
// for another reason drops its watch so that the channel no longer holds it.
class [[nodiscard]] ReceiverGoneWatch {
 public:
  ReceiverGoneWatch() = default;
  ReceiverGoneWatch(ReceiverGoneWatch&& other) noexcept
      : withdraw_(std::move(other.withdraw_)) {}
  ReceiverGoneWatch& operator=(ReceiverGoneWatch&& other) noexcept {
    if (this != &other) {
      reset();
      withdraw_ = std::move(other.withdraw_);
    }
    return *this;
  }
  ~ReceiverGoneWatch() { reset(); }

  void reset() {
    if (withdraw_) std::exchange(withdraw_, nullptr)();
  }

 private:
  template <class T>
  friend class Sender;
  explicit ReceiverGoneWatch(Job withdraw) : withdraw_(std::move(withdraw)) {}
  Job withdraw_;
};

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : core_(other.core_) {
    if (core_) core_->add_sender();
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() {
    if (core_) core_->drop_sender();
  }

  // Blocks while the queue is full. Fails, giving the item back, once the
  // receiver is gone (also while waiting).
  SendResult<T> send(T item) { return core_->send(std::move(item)); }

  // `then` runs on `executor` once the item is queued or refused.
  void send_async(const ExecutorHandle& executor, T item, SendContinuation<T> then) {
    core_->send_async(executor, std::move(item), std::move(then));
  }

  // Never waits: queues the item when there is room, else gives it back
  // (the queue is full, or the receiver is gone).
  std::optional<T> try_send(T item) { return core_->try_send(std::move(item)); }

  bool receiver_gone() const { return core_->receiver_gone(); }

  // `then` runs on `executor` once the receiver is gone (soon, if it already
  // is), unless the returned watch is dropped first.
  ReceiverGoneWatch watch_receiver_gone(const ExecutorHandle& executor, Job then) {
    const std::uint64_t id = core_->watch_receiver_gone(executor, std::move(then));
    if (id == 0) return {};
    return ReceiverGoneWatch([weak = std::weak_ptr<detail::ChannelCore<T>>(core_), id] {
      if (auto core = weak.lock()) core->unwatch_receiver_gone(id);
    });
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Blocks while the queue is empty and a sender remains; nullopt is the end.
  RecvResult<T> recv() { return core_->recv(); }

  // Never waits: the next item or the end when either is there already;
  // nothing (the outer nullopt) while the queue is empty and a sender remains.
  std::optional<RecvResult<T>> try_recv() { return core_->try_recv(); }

  // `then` runs on `executor` with the next item or the end. One receive at a
  // time: the next one is started from the continuation.
  void recv_async(const ExecutorHandle& executor, RecvContinuation<T> then) {
    core_->recv_async(executor, std::move(then));
  }

  // The same, except that an item (or the end) that comes later is handed
  // to `then` on the thread that brings it, once the channel's lock is
  // released: a sender, or whoever ends the channel. For a continuation that
  // only passes the item on and never waits, so that no executor thread has
  // to be woken in between.
  void recv_async_on_sender(const ExecutorHandle& executor, RecvContinuation<T> then) {
    core_->recv_async(executor, std::move(then), true);
  }

  // Items waiting in the queue (a snapshot).
  std::size_t queued() const { return core_->queued(); }

  // What destroying the receiver does; afterwards only destruction is valid.
  void close() {
    if (auto core = std::move(core_)) core->drop_receiver();
  }

  // Closes the receiving side from any thread while the receiver itself may
  // be in use elsewhere: a receive of its own that is pending ends, later
  // ones report the end. Keeps nothing alive.
  class Closer {
   public:
    void close() const {
      if (auto core = core_.lock()) core->drop_receiver();
    }

   private:
    friend class Receiver;
    explicit Closer(std::weak_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    std::weak_ptr<detail::ChannelCore<T>> core_;
  };
  Closer closer() const { return Closer(core_); }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

// A channel with room for `capacity` items (0 is taken as 1).
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto core = std::make_shared<detail::ChannelCore<T>>(capacity);
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace snapframe::runtime
