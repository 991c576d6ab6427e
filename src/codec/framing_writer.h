#pragma once
// Snappy framing format writer: buffers input into 64 KiB blocks and frames
// each as a compressed (0x00) or uncompressed (0x01) data chunk.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/block_splitter.h"
#include "codec/bytes.h"
#include "codec/codec_error.h"
#include "codec/compress_level.h"
#include "codec/framing.h"
#include "codec/framing_error_text.h"
#include "codec/raw_compress.h"

namespace snapframe::codec {

// Where framed bytes go. Each piece is one write: the stream identifier, each
// 8-byte chunk header (type, length, checksum), each body. A false return
// (the sink ran out of memory or was closed) ends the framing with an error.
//
// A sink that keeps the bytes in memory of its own may lend the writer room
// at the end of it (append_buffer): the writer then compresses each chunk
// straight into that room and writes header and body as one piece whose
// data() is the lent pointer, which the sink takes without copying.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool write(Bytes piece) = 0;

  // At least n writable bytes where the next write's bytes would go, valid
  // until that write; nullptr (the default) when the sink lends no room. The
  // writer asks for kMaxChunkRoom bytes per chunk.
  virtual uint8_t* append_buffer(size_t n) {
    (void)n;
    return nullptr;
  }
};

// The room a chunk's framing may take: header, checksum and the worst case
// of compressing a whole block.
inline constexpr size_t kMaxChunkRoom = kChunkHeaderSize + kChecksumSize + max_compressed_length(kMaxBlockSize);

// Frames one block (at most kMaxBlockSize bytes) as a data chunk at `out`,
// which has kMaxChunkRoom bytes: compressed at `level`, or stored when
// compressing saves less than an eighth. Returns the chunk's size. Every
// writer frames its blocks through this.
size_t frame_data_chunk(Bytes block, uint8_t* out, CompressLevel level);

// After a failure the framed output is incomplete and the writer should be
// dropped.
class FramingWriter {
 public:
  // Allocates the 64 KiB pending buffer and the compressed-block scratch once
  // (the scratch serves sinks that lend no room). Every block is compressed
  // at `level`.
  explicit FramingWriter(CompressLevel level = CompressLevel::fast);

  // Takes input: runs that fit the free room of the pending buffer are only
  // buffered; a full pending buffer is framed only when more input arrives.
  // Input that exceeds the free room while nothing is pending is framed
  // straight from `input`.
  CodecResult<void> feed_input(Bytes input, FrameSink& sink);

  // Frames what is still pending (at most one block), for the end of stream.
  CodecResult<void> flush(FrameSink& sink);

  size_t pending_size() const noexcept { return splitter_.pending(); }
  bool identifier_written() const noexcept { return identifier_written_; }

 private:
  CodecResult<void> emit_blocks(Bytes input, FrameSink& sink);
  CodecResult<void> emit_chunk(Bytes block, FrameSink& sink);

  BlockSplitter splitter_;
  std::unique_ptr<uint8_t[]> pending_;
  std::unique_ptr<uint8_t[]> scratch_;
  bool identifier_written_ = false;
  CompressLevel level_;
};

}  // namespace snapframe::codec
