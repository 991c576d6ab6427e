#include <optional>
#include <utility>

#include "codec/framing.h"
#include "codec/framing_reader.h"
#include "parallel/parallel_reader.h"
#include "web_stream/pipeline/chunk_reader.h"
#include "web_stream/pipeline/codec_bodies.h"

namespace snapframe::web_stream {
namespace {

PipelineError out_of_memory() {
  return PipelineError::from_codec({codec::CodecErrorKind::OutOfMemory, "out of memory decoding a block"});
}

// One chunk at a time, each decoded straight into the buffer that travels.
// Empty when it ended cleanly or the reader of the output is gone.
std::optional<PipelineError> decode_on_one_thread(ChunkReader& source, OutputSender& output) {
  codec::FramingReader reader(source);
  for (;;) {
    codec::ByteBuffer block;
    if (!block.allocate(codec::kMaxBlockSize)) return out_of_memory();
    auto decoded = reader.next_block_into(block.data());
    if (source.failure()) return *source.failure();
    if (!decoded) return PipelineError::from_codec(std::move(decoded).error());
    if (*decoded == 0) return std::nullopt;  // the input ended at a chunk boundary
    block.set_size(*decoded);
    block.shrink_to_fit();                                          // a short block keeps no spare room
    if (!output.send(std::move(block))) return std::nullopt;  // the reader of the output is gone
  }
}

class OutputSink final : public parallel::BufferSink {
 public:
  explicit OutputSink(OutputSender& output) : output_(output) {}
  bool take(codec::ByteBuffer bytes) override { return static_cast<bool>(output_.send(std::move(bytes))); }

 private:
  OutputSender& output_;
};

std::optional<PipelineError> decode_in_parallel(ChunkReader& source, OutputSender& output, size_t threads) {
  // As compressing: groups queued for the pool while the body decodes one
  // itself or waits on the output, at 256 KiB of output each.
  parallel::ParallelFramingReader reader(source, threads, parallel::kGroupsPerThreadWhileWaiting);
  OutputSink sink(output);
  parallel::ParallelFramingReader::Outcome outcome = reader.read_all(sink);
  using End = parallel::ParallelFramingReader::End;
  switch (outcome.end) {
    case End::SinkRefused:
      return std::nullopt;
    case End::DecodeFailed:
      return PipelineError::from_codec(std::move(*outcome.error));
    case End::Finished:
    case End::WalkFailed:
      // Where the walk ended, a failure of the source is the reason.
      if (source.failure()) return *source.failure();
      if (outcome.error) return PipelineError::from_codec(std::move(*outcome.error));
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void decompress_body(InputReceiver input, OutputSender output, CodecSettings settings) {
  ChunkReader source(std::move(input));
  std::optional<PipelineError> failure = settings.threads > 1
                                             ? decode_in_parallel(source, output, settings.threads)
                                             : decode_on_one_thread(source, output);
  if (!failure) return;
  // The rest of the source is not read.
  source.close();
  (void)output.send(std::move(*failure));
}

}  // namespace snapframe::web_stream
