#include <memory>
#include <optional>
#include <utility>

#include "codec/framing_error_text.h"
#include "codec/framing_writer.h"
#include "parallel/parallel_writer.h"
#include "web_stream/pipeline/chunk_writer.h"
#include "web_stream/pipeline/codec_bodies.h"

namespace snapframe::web_stream {
namespace {

PipelineError sink_refused() {
  return PipelineError::from_codec({codec::CodecErrorKind::SinkRefused, codec::kSinkRefusedText});
}

// The two writers as the body drives them: the one-thread writer frames as
// input arrives; the parallel one also hands over what it has framed before
// the body waits for input, so output comes out as soon as it would on one
// thread.
class OneThread {
 public:
  OneThread(ChunkWriter& sink, const CodecSettings& settings)
      : sink_(sink), writer_(settings.level), pool_(settings.input_pool) {}
  codec::CodecResult<void> before_wait(const InputReceiver&) { return {}; }
  codec::CodecResult<void> feed(codec::ByteBuffer bytes) {
    auto fed = writer_.feed_input({bytes.data(), bytes.size()}, sink_);
    if (pool_) pool_->give_back(std::move(bytes));  // the writer keeps no view of it
    return fed;
  }
  codec::CodecResult<void> flush() { return writer_.flush(sink_); }

 private:
  ChunkWriter& sink_;
  codec::FramingWriter writer_;
  std::shared_ptr<parallel::BufferPool> pool_;
};

class Parallel {
 public:
  Parallel(ChunkWriter& sink, const CodecSettings& settings)
      : sink_(sink), writer_(settings.threads, settings.level, settings.output_pool), pool_(settings.input_pool) {}
  // Groups are handed over one at a time, until input arrives.
  codec::CodecResult<void> before_wait(const InputReceiver& input) {
    if (auto started = writer_.start_complete_blocks(sink_); !started) return started;
    while (writer_.in_flight() && input.queued() == 0) {
      if (auto delivered = writer_.deliver_first(sink_); !delivered) return delivered;
    }
    return {};
  }
  codec::CodecResult<void> feed(codec::ByteBuffer bytes) {
    // Shared by the groups framed straight from it; back to the pool after the last.
    std::shared_ptr<codec::ByteBuffer> owned =
        pool_ ? pool_->share(std::move(bytes)) : std::make_shared<codec::ByteBuffer>(std::move(bytes));
    return writer_.feed_input({owned->data(), owned->size()}, owned, sink_);
  }
  codec::CodecResult<void> flush() { return writer_.flush(sink_); }

 private:
  ChunkWriter& sink_;
  parallel::ParallelFramingWriter writer_;
  std::shared_ptr<parallel::BufferPool> pool_;
};

}  // namespace

void compress_body(InputReceiver input, OutputSender output, CodecSettings settings) {
  OutputSender failure_output = output;
  std::optional<ChunkWriter> sink(std::in_place, std::move(output), settings.output_pool);

  std::optional<PipelineError> failure;
  auto body = [&](auto& writer) {
    for (;;) {
      if (input.queued() == 0) {
        if (auto handed = writer.before_wait(input); !handed) {
          failure = PipelineError::from_codec(std::move(handed).error());
          break;
        }
      }
      runtime::RecvResult<InputItem> item = input.recv();
      if (!item) {
        // End of input: the last block, then what is still gathered.
        auto framed = writer.flush();
        if (!framed) {
          failure = PipelineError::from_codec(std::move(framed).error());
        } else if (!sink->flush()) {
          failure = sink_refused();
        }
        break;
      }
      if (auto* error = std::get_if<PipelineError>(&*item)) {
        failure = std::move(*error);
        break;
      }
      if (auto fed = writer.feed(std::get<codec::ByteBuffer>(std::move(*item))); !fed) {
        failure = PipelineError::from_codec(std::move(fed).error());
        break;
      }
    }
    input.close();  // a pump still sending stops now
    if (!failure) return;
    // What was pending is framed (and handed off if that completes a chunk);
    // the rest gathered in the sink is dropped, and the failure goes last.
    (void)writer.flush();
  };
  if (settings.threads > 1) {
    Parallel writer(*sink, settings);
    body(writer);
  } else {
    OneThread writer(*sink, settings);
    body(writer);
  }
  if (!failure) return;
  sink.reset();
  (void)failure_output.send(std::move(*failure));
}

}  // namespace snapframe::web_stream
