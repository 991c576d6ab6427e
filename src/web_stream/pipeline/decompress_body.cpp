#include <optional>
#include <utility>

#include "codec/framing.h"
#include "codec/framing_reader.h"
#include "web_stream/pipeline/chunk_reader.h"
#include "web_stream/pipeline/codec_bodies.h"

namespace snapframe::web_stream {

void decompress_body(InputReceiver input, OutputSender output) {
  ChunkReader source(std::move(input));
  codec::FramingReader reader(source);

  std::optional<PipelineError> failure;
  for (;;) {
    // Decoded straight into the buffer that travels, so nothing is copied.
    codec::ByteBuffer block;
    if (!block.allocate(codec::kMaxBlockSize)) {
      failure =
          PipelineError::from_codec({codec::CodecErrorKind::OutOfMemory, "out of memory decoding a block"});
      break;
    }
    auto decoded = reader.next_block_into(block.data());
    if (source.failure()) {
      failure = *source.failure();
      break;
    }
    if (!decoded) {
      failure = PipelineError::from_codec(std::move(decoded).error());
      break;
    }
    if (*decoded == 0) return;  // the input ended at a chunk boundary
    block.set_size(*decoded);
    block.shrink_to_fit();                       // a short block keeps no spare room
    if (!output.send(std::move(block))) return;  // the reader of the output is gone
  }
  // The rest of the source is not read.
  source.close();
  (void)output.send(std::move(*failure));
}

}  // namespace snapframe::web_stream
