#pragma once
// The sink of the compression body: framed bytes gather here and go to the
// output channel as one chunk once 65,536 bytes or more wait, so the reader
// of the output sees few large Buffers rather than one per source chunk.

#include "codec/byte_buffer.h"
#include "codec/framing_writer.h"
#include "parallel/buffer_sink.h"
#include "web_stream/pipeline/items.h"

namespace snapframe::web_stream {

// A chunk is handed off at this size or more; as no piece the framing writer
// writes is longer than a block, a chunk stays under twice this.
inline constexpr size_t kHandOffSize = 65536;

class ChunkWriter final : public codec::FrameSink, public parallel::BufferSink {
 public:
  explicit ChunkWriter(OutputSender output);

  // Appends; hands off when that brings the pending bytes to kHandOffSize.
  // False once the reader of the output is gone (or memory ran out).
  bool write(codec::Bytes piece) override;

  // Room at the end of the pending chunk, so the writer compresses into it.
  uint8_t* append_buffer(size_t n) override;

  // A framed buffer from the parallel writer: sent as it is when nothing is
  // pending and it is large enough, else gathered like a write.
  bool take(codec::ByteBuffer bytes) override;

  // Hands off what is pending, if anything. Blocks while the channel is full.
  bool flush();

 private:
  bool start_chunk();

  codec::ByteBuffer pending_;
  OutputSender output_;
};

}  // namespace snapframe::web_stream
