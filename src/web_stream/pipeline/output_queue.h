#pragma once
// The receiving end of a pipeline's output, as the output stream uses it:
// each pull takes exactly one item, in order, on the runtime; cancel never
// waits. The receiving side closes (and the producers see it closed) at the
// earliest of a cancel, a close that finds no take in progress, or the
// destruction of the queue.

#include <atomic>
#include <memory>
#include <optional>

#include "runtime/async_mutex.h"
#include "runtime/executor.h"
#include "runtime/unique_function.h"
#include "web_stream/pipeline/items.h"

namespace snapframe::web_stream {

class OutputQueue : public std::enable_shared_from_this<OutputQueue> {
 public:
  // The next item; nullopt once every producer is gone, or once the receiver
  // has been dropped.
  using Taken = std::optional<OutputItem>;

  // Create with std::make_shared: takes keep the queue alive.
  explicit OutputQueue(OutputReceiver receiver);

  // `then` gets the next item holding the queue, so it must not wait: on
  // `executor` when the item is there already, else on the thread that
  // sends it (or ends the channel). Takes queue behind each other.
  void take(const runtime::ExecutorHandle& executor, runtime::UniqueFunction<void(Taken)> then);

  // The next item if it can be had without waiting: the queue is free and
  // an item (or the end) is there. For a pull that can settle at once.
  std::optional<Taken> try_take();

  // Sets the cancelled mark and closes the receiving side; a take waiting
  // for an item then gets the end.
  void cancel();
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // Drops the receiver unless a take holds it; for a stream that has closed.
  void drop_receiver();

 private:
  using Guard = runtime::AsyncMutex<std::optional<OutputReceiver>>::Guard;

  void start_take(Guard guard, const runtime::ExecutorHandle& executor, runtime::UniqueFunction<void(Taken)> then,
                  bool on_executor);

  std::atomic<bool> cancelled_{false};
  const OutputReceiver::Closer closer_;
  runtime::AsyncMutex<std::optional<OutputReceiver>> receiver_;
};

}  // namespace snapframe::web_stream
