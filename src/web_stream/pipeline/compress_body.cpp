#include <optional>
#include <utility>

#include "codec/framing_error_text.h"
#include "codec/framing_writer.h"
#include "web_stream/pipeline/chunk_writer.h"
#include "web_stream/pipeline/codec_bodies.h"

namespace snapframe::web_stream {

void compress_body(InputReceiver input, OutputSender output, codec::CompressLevel level) {
  OutputSender failure_output = output;
  std::optional<ChunkWriter> sink(std::in_place, std::move(output));
  codec::FramingWriter writer(level);

  std::optional<PipelineError> failure;
  for (;;) {
    runtime::RecvResult<InputItem> item = input.recv();
    if (!item) {
      // End of input: the last block, then what is still gathered.
      auto framed = writer.flush(*sink);
      if (!framed) {
        failure = PipelineError::from_codec(std::move(framed).error());
      } else if (!sink->flush()) {
        failure = PipelineError::from_codec({codec::CodecErrorKind::SinkRefused, codec::kSinkRefusedText});
      }
      break;
    }
    if (auto* error = std::get_if<PipelineError>(&*item)) {
      failure = std::move(*error);
      break;
    }
    const codec::ByteBuffer& bytes = std::get<codec::ByteBuffer>(*item);
    if (auto fed = writer.feed_input({bytes.data(), bytes.size()}, *sink); !fed) {
      failure = PipelineError::from_codec(std::move(fed).error());
      break;
    }
  }
  input.close();  // a pump still sending stops now
  if (!failure) return;

  // What was pending is framed (and handed off if that completes a chunk);
  // the rest gathered in the sink is dropped, and the failure goes last.
  (void)writer.flush(*sink);
  sink.reset();
  (void)failure_output.send(std::move(*failure));
}

}  // namespace snapframe::web_stream
