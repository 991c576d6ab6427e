#include "web_stream/pipeline/reader_pump.h"

#include <atomic>
#include <optional>
#include <utility>

#include "runtime/runtime.h"
#include "runtime/wakeable_task.h"

namespace snapframe::web_stream {
namespace {

class ReaderPump final : public runtime::WakeableTask {
 public:
  ReaderPump(runtime::ExecutorHandle executor, std::unique_ptr<ChunkSource> source, InputSender input,
             OutputSender output_watch)
      : WakeableTask(std::move(executor)),
        source_(std::move(source)),
        input_(std::move(input)),
        output_watch_(std::move(output_watch)) {}

 protected:
  void step() override {
    if (!watching_) {
      // Registered from a step, so that a watch firing at once cannot race it.
      watching_ = true;
      gone_watch_ = output_watch_->watch_receiver_gone(executor(), waker());
      source_->open_lane(*input_, *output_watch_);
    }
    const int send = send_.load(std::memory_order_acquire);
    if (send == Refused) return stop();  // the body takes no more input
    // The output going away is looked at between sends only.
    if (send == Sent && output_watch_->receiver_gone()) return stop();

    // One chunk is asked for ahead while a send waits for room, so that the
    // read overlaps the wait. With nothing in hand, the source may send
    // chunks into the input itself.
    if (!held_ && !ended_) take(source_->next_chunk(runtime::Job(waker()), send == Sent));
    if (send == Sending) return;
    if (!held_) {
      if (ended_) stop();
      return;
    }
    start_send(std::move(*held_));
    held_.reset();
    if (!ended_) take(source_->next_chunk(runtime::Job(waker()), false));
  }

 private:
  enum SendState : int { Sent, Sending, Refused };

  void take(SourceOutcome outcome) {
    if (auto* bytes = std::get_if<codec::ByteBuffer>(&outcome)) {
      held_.emplace(std::move(*bytes));
    } else if (auto* error = std::get_if<PipelineError>(&outcome)) {
      held_.emplace(std::move(*error));
    } else if (std::holds_alternative<SourceEnd>(outcome)) {
      ended_ = true;
    }
  }

  void start_send(InputItem item) {
    send_.store(Sending, std::memory_order_release);
    input_->send_async(executor(), std::move(item),
                       [self = std::static_pointer_cast<ReaderPump>(shared_from_this())](
                           runtime::SendResult<InputItem> sent) {
                         self->send_.store(sent ? Sent : Refused, std::memory_order_release);
                         self->wake();
                       });
  }

  // Letting go of the input ends it for the body after what is queued.
  void stop() {
    finish();
    gone_watch_.reset();
    source_.reset();
    input_.reset();
    output_watch_.reset();
  }

  std::unique_ptr<ChunkSource> source_;
  std::optional<InputSender> input_;
  std::optional<OutputSender> output_watch_;
  runtime::ReceiverGoneWatch gone_watch_;
  bool watching_ = false;
  std::optional<InputItem> held_;  // asked for ahead of the send in flight
  bool ended_ = false;             // the source has nothing more

  std::atomic<int> send_{Sent};
};

}  // namespace

runtime::SpawnResult spawn_reader_pump(std::unique_ptr<ChunkSource> source, InputSender input,
                                       OutputSender output_watch) {
  auto pump = std::make_shared<ReaderPump>(runtime::runtime_executor(), std::move(source), std::move(input),
                                           std::move(output_watch));
  return pump->start();
}

}  // namespace snapframe::web_stream
