#pragma once
// Snappy framing format writer: buffers input into 64 KiB blocks and frames
// each as a compressed (0x00) or uncompressed (0x01) data chunk.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/bytes.h"
#include "codec/codec_error.h"
#include "codec/framing_error_text.h"

namespace snapframe::codec {

// Where framed bytes go. Each piece is one write: the stream identifier, each
// 8-byte chunk header (type, length, checksum), each body. A false return
// (the sink ran out of memory or was closed) ends the framing with an error.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool write(Bytes piece) = 0;
};

// After a failure the framed output is incomplete and the writer should be
// dropped.
class FramingWriter {
 public:
  // Allocates the 64 KiB pending buffer and the compressed-block scratch once.
  FramingWriter();

  // Takes input: runs that fit the free room of the pending buffer are only
  // buffered; a full pending buffer is framed only when more input arrives.
  // Input that exceeds the free room while nothing is pending is framed
  // straight from `input`.
  CodecResult<void> feed_input(Bytes input, FrameSink& sink);

  // Frames what is still pending (at most one block), for the end of stream.
  CodecResult<void> flush(FrameSink& sink);

  size_t pending_size() const noexcept { return pending_size_; }
  bool identifier_written() const noexcept { return identifier_written_; }

 private:
  CodecResult<void> emit_blocks(Bytes input, FrameSink& sink);
  CodecResult<void> emit_chunk(Bytes block, FrameSink& sink);

  std::unique_ptr<uint8_t[]> pending_;
  size_t pending_size_ = 0;
  std::unique_ptr<uint8_t[]> scratch_;
  bool identifier_written_ = false;
};

}  // namespace snapframe::codec
