#include "framed/decompressor_worker.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "codec/framing.h"
#include "codec/framing_reader.h"
#include "framed/queue_reader.h"

namespace snapframe::framed {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SNAPFRAME_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SNAPFRAME_SANITIZED 1
#endif
#endif

// The decoder keeps its chunk buffers on the heap, so a small stack is
// plenty; sanitizers need more room for their own bookkeeping.
#ifdef SNAPFRAME_SANITIZED
constexpr size_t kWorkerStackSize = 4 * 1024 * 1024;
#else
constexpr size_t kWorkerStackSize = 256 * 1024;
#endif

class DecodeJob final : public ThreadJob {
 public:
  // The reader's buffers are allocated here, on the JavaScript thread:
  // malloc hands that thread memory it has used before, while a new
  // thread's first allocations are fresh pages, each a fault to take.
  DecodeJob(InputReceiver input, OutputSender output)
      : source_(std::move(input)), output_(std::move(output)), reader_(source_) {}

  // Abnormal when memory for a block runs out: the awaiting side reports
  // that as the worker's fault, not the input's.
  ThreadEnd run() override {
    uint64_t sent = 0;
    bool looked_for_space = false;
    for (;;) {
      if (!looked_for_space && source_.input_complete()) {
        looked_for_space = true;
        if (output_.receiver_gone()) return ThreadEnd::Normal;  // dropped, not finished
        if (auto space = source_.take_output_space()) {
          if (auto end = decode_rest_into(sent, std::move(*space))) return *end;
        }
      }
      // Decoded straight into the buffer that travels, so nothing is copied.
      DecodedData data;
      if (!data.bytes.allocate(codec::kMaxBlockSize)) return ThreadEnd::Abnormal;
      auto decoded = reader_.next_block_into(data.bytes.data());
      if (!decoded) {
        // Dropped silently if nobody listens any more.
        send(std::move(decoded).error());
        return ThreadEnd::Normal;
      }
      if (*decoded == 0) return ThreadEnd::Normal;  // end of input at a chunk boundary
      data.bytes.set_size(*decoded);
      data.bytes.shrink_to_fit();  // a short last block keeps no spare room
      if (!send(std::move(data))) return ThreadEnd::Normal;  // receiver gone
      sent += *decoded;
    }
  }

 private:
  // Once JavaScript has closed the input, all that is left goes to the
  // result of finish(), which must be one buffer: decoding every remaining
  // block straight into the space JavaScript set aside spares joining the
  // blocks afterwards, a copy that costs about as much as the decoding.
  // The blocks sent before and not taken by JavaScript are to go in front.
  // How the worker ends once it has; nothing, having read nothing, when the
  // space does not fit that account: the blocks then go one by one.
  std::optional<ThreadEnd> decode_rest_into(uint64_t sent, OutputSpace space) {
    if (space.returned > sent || sent - space.returned > space.bytes.capacity()) return std::nullopt;
    DecodedTail tail{std::move(space.bytes), static_cast<size_t>(sent - space.returned)};
    tail.bytes.set_size(tail.headroom);
    for (;;) {
      auto decoded = append_block(tail.bytes);
      if (!decoded) return ThreadEnd::Abnormal;  // out of memory
      if (!*decoded) {
        send(std::move(*decoded).error());
        return ThreadEnd::Normal;
      }
      if (**decoded == 0) break;
    }
    if (tail.bytes.size() == tail.headroom) return ThreadEnd::Normal;  // nothing was left to decode
    tail.bytes.shrink_to_fit();
    send(std::move(tail));
    return ThreadEnd::Normal;
  }

  // Every message goes out with a nudge: JavaScript may be waiting for
  // input room, and it must take output meanwhile.
  bool send(WorkerMessage message) {
    const bool sent = output_.send(std::move(message));
    if (sent) source_.nudge_sender();
    return sent;
  }

  // Decodes the next block onto the end of `out`: in place while a whole
  // block fits, otherwise aside and copied in, since the last blocks may
  // fit only as they turn out. Its length, 0 at the end of the stream, or
  // the decoding failure; nothing when `out` cannot grow to take the block.
  std::optional<codec::CodecResult<size_t>> append_block(codec::ByteBuffer& out) {
    const size_t size = out.size();
    if (out.capacity() - size >= codec::kMaxBlockSize) {
      auto decoded = reader_.next_block_into(out.data() + size);
      if (decoded) out.set_size(size + *decoded);
      return decoded;
    }
    auto block = reader_.next_block();
    if (!block) return codec::CodecResult<size_t>(unexpected(std::move(block).error()));
    // The headers promised no more than the space holds, but a stream may
    // break its promise.
    if (!out.append(block->data(), block->size())) return std::nullopt;
    return codec::CodecResult<size_t>(block->size());
  }

  QueueReader source_;
  OutputSender output_;
  codec::FramingReader reader_;
};

}  // namespace

void take_output_keeping_up(DecompressorWorker& worker, std::vector<WorkerMessage>& out, size_t max_queued) {
  for (;;) {
    // Read before the output is looked at, so that output sent after the
    // look has nudged since, and the wait below does not miss it.
    const InputSender::Backlog backlog = worker.input.backlog();
    bool took = false;
    while (std::optional<WorkerMessage> message = worker.output.try_receive()) {
      const bool failure = std::holds_alternative<codec::CodecError>(*message);
      out.push_back(std::move(*message));
      if (failure) return;  // the worker has stopped
      took = true;
    }
    if (backlog.weight <= max_queued || backlog.receiver_gone) return;
    if (!took) worker.input.wait_for_backlog(max_queued, backlog.nudges);
  }
}

Expected<DecompressorWorker, std::error_code> spawn_decompressor_worker() {
  auto [input_sender, input_receiver] = make_queue<InputItem>(0);
  auto [output_sender, output_receiver] = make_queue<WorkerMessage>(kOutputQueueCapacity);
  auto job = std::make_unique<DecodeJob>(std::move(input_receiver), std::move(output_sender));
  auto thread = NamedThread::spawn(kDecompressorThreadName, kWorkerStackSize, std::move(job));
  if (!thread) return unexpected(std::move(thread.error()));
  return DecompressorWorker{std::move(input_sender), std::move(output_receiver),
                            std::move(*thread)};
}

}  // namespace snapframe::framed
