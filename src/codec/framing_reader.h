#pragma once
// Snappy framing format reader: pulls bytes from a source, checks every
// chunk and yields the decoded content of each data chunk.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/bytes.h"
#include "codec/chunk_walker.h"
#include "codec/codec_error.h"
#include "codec/frame_source.h"

namespace snapframe::codec {

class FramingReader {
 public:
  // Allocates the chunk-body and decoded-block buffers once.
  explicit FramingReader(FrameSource& source);

  // The next non-empty decoded block (1 to 65,536 bytes, valid until the
  // next call), an empty view at the end of the stream, or the failure with
  // its exact text ("failed to fill whole buffer" for a cut chunk).
  CodecResult<Bytes> next_block();

  // The same, decoding into `out` (room for 65,536 bytes) instead of the
  // reader's own buffer, for a caller that keeps each block: its length,
  // 0 at the end of the stream.
  CodecResult<size_t> next_block_into(uint8_t* out);

 private:
  ChunkWalker walker_;
  std::unique_ptr<uint8_t[]> body_;
  std::unique_ptr<uint8_t[]> block_;
};

}  // namespace snapframe::codec
