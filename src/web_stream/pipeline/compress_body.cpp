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
  OneThread(ChunkWriter& sink, codec::CompressLevel level) : sink_(sink), writer_(level) {}
  codec::CodecResult<void> before_wait(const InputReceiver&) { return {}; }
  codec::CodecResult<void> feed(codec::ByteBuffer bytes) { return writer_.feed_input({bytes.data(), bytes.size()}, sink_); }
  codec::CodecResult<void> flush() { return writer_.flush(sink_); }

 private:
  ChunkWriter& sink_;
  codec::FramingWriter writer_;
};

class Parallel {
 public:
  // A group cut from a source chunk in place holds only its output (the
  // chunk holds its input anyway), so more of those are in flight than of
  // gathered ones, and larger: the pool then has groups queued while this
  // thread frames one itself or waits on the output, and this thread hands
  // over half as many.
  Parallel(ChunkWriter& sink, size_t threads, codec::CompressLevel level)
      : sink_(sink), writer_(threads, level, parallel::kGroupsPerThreadWhileWaiting, parallel::kMaxBlocksPerGroup) {}
  // Groups are handed over one at a time, until input arrives.
  codec::CodecResult<void> before_wait(const InputReceiver& input) {
    if (auto started = writer_.start_complete_blocks(sink_); !started) return started;
    while (writer_.in_flight() && input.queued() == 0) {
      if (auto delivered = writer_.deliver_first(sink_); !delivered) return delivered;
    }
    return {};
  }
  codec::CodecResult<void> feed(codec::ByteBuffer bytes) {
    auto owned = std::make_shared<codec::ByteBuffer>(std::move(bytes));
    return writer_.feed_input({owned->data(), owned->size()}, owned, sink_);
  }
  codec::CodecResult<void> flush() { return writer_.flush(sink_); }

 private:
  ChunkWriter& sink_;
  parallel::ParallelFramingWriter writer_;
};

}  // namespace

void compress_body(InputReceiver input, OutputSender output, CodecSettings settings) {
  OutputSender failure_output = output;
  std::optional<ChunkWriter> sink(std::in_place, std::move(output));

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
    Parallel writer(*sink, settings.threads, settings.level);
    body(writer);
  } else {
    OneThread writer(*sink, settings.level);
    body(writer);
  }
  if (!failure) return;
  sink.reset();
  (void)failure_output.send(std::move(*failure));
}

}  // namespace snapframe::web_stream
