#include "web_stream/pipeline/output_queue.h"

#include <utility>

namespace snapframe::web_stream {

namespace {

using Guard = runtime::AsyncMutex<std::optional<OutputReceiver>>::Guard;

// Members in this order so that, destroyed without running, the guard lets
// go of the mutex before the queue holding it can go.
struct Delivery {
  std::shared_ptr<OutputQueue> queue;
  runtime::UniqueFunction<void(OutputQueue::Taken)> then;
  Guard guard;

  // `then` must not wait: the next take starts only after it, which keeps
  // the items in order.
  void operator()(OutputQueue::Taken item) {
    then(std::move(item));
    guard.unlock();
  }
};

}  // namespace

OutputQueue::OutputQueue(OutputReceiver receiver)
    : closer_(receiver.closer()), receiver_(std::move(receiver)) {}

void OutputQueue::take(const runtime::ExecutorHandle& executor, runtime::UniqueFunction<void(Taken)> then) {
  // A free queue is taken here and now: no executor thread is woken just to
  // start waiting for the item.
  if (std::optional<Guard> guard = receiver_.try_lock()) {
    start_take(std::move(*guard), executor, std::move(then), false);
    return;
  }
  receiver_.lock_async(executor,
                       [self = shared_from_this(), executor, then = std::move(then)](Guard guard) mutable {
                         self->start_take(std::move(guard), executor, std::move(then), true);
                       });
}

void OutputQueue::start_take(Guard guard, const runtime::ExecutorHandle& executor,
                             runtime::UniqueFunction<void(Taken)> then, bool on_executor) {
  Delivery delivery{shared_from_this(), std::move(then), std::move(guard)};
  if (!delivery.guard->has_value()) {
    if (on_executor) {
      delivery(std::nullopt);
    } else {
      (void)executor.spawn([delivery = std::move(delivery)]() mutable { delivery(std::nullopt); });
    }
    return;
  }
  OutputReceiver& receiver = **delivery.guard;  // lives in the mutex, not in the guard
  // The item is handed on by the thread that brings it (the codec body,
  // mostly), which spares a hop through the executor for every item.
  receiver.recv_async_on_sender(executor, std::move(delivery));
}

std::optional<OutputQueue::Taken> OutputQueue::try_take() {
  std::optional<Guard> guard = receiver_.try_lock();
  if (!guard) return std::nullopt;
  if (!(*guard)->has_value()) return Taken(std::nullopt);
  return (**guard)->try_recv();
}

void OutputQueue::cancel() {
  cancelled_.store(true, std::memory_order_release);
  // Also while a take waits for an item: a source that never answers must
  // not keep the pipeline, and the pull waiting on it, alive.
  closer_.close();
}

void OutputQueue::drop_receiver() {
  std::optional<OutputReceiver> dropped;  // closed after the guard lets go
  if (std::optional<Guard> guard = receiver_.try_lock()) dropped = std::exchange(**guard, std::nullopt);
}

}  // namespace snapframe::web_stream
