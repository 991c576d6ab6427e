#include "stream/decompressor_worker.h"

#include <memory>
#include <new>
#include <utility>

#include "codec/framing.h"
#include "codec/framing_reader.h"
#include "stream/queue_reader.h"

namespace snapframe::stream {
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
  DecodeJob(InputReceiver input, OutputSender output)
      : source_(std::move(input)), output_(std::move(output)) {}

  void run() override {
    // Allocated here rather than in the constructor so that the JavaScript
    // thread never pays for the reader's buffers.
    codec::FramingReader reader(source_);
    for (;;) {
      // Decoded straight into the buffer that travels, so nothing is copied.
      DecodedData data;
      if (!data.bytes.allocate(codec::kMaxBlockSize)) throw std::bad_alloc();
      auto decoded = reader.next_block_into(data.bytes.data());
      if (!decoded) {
        // Dropped silently if nobody listens any more.
        output_.send(DecodeFailure{std::move(decoded.error().message)});
        return;
      }
      if (*decoded == 0) return;  // end of input at a chunk boundary
      data.bytes.set_size(*decoded);
      data.bytes.shrink_to_fit();  // a short last block keeps no spare room
      if (!output_.send(std::move(data))) return;  // receiver gone
    }
  }

 private:
  QueueReader source_;
  OutputSender output_;
};

}  // namespace

Expected<DecompressorWorker, std::string> spawn_decompressor_worker() {
  auto [input_sender, input_receiver] = make_queue<InputPiece>(0);
  auto [output_sender, output_receiver] = make_queue<WorkerMessage>(kOutputQueueCapacity);
  auto job = std::make_unique<DecodeJob>(std::move(input_receiver), std::move(output_sender));
  auto thread = NamedThread::spawn("snappy-decompressor", kWorkerStackSize, std::move(job));
  if (!thread) return unexpected(std::move(thread.error()));
  return DecompressorWorker{std::move(input_sender), std::move(output_receiver),
                            std::move(*thread)};
}

}  // namespace snapframe::stream
