#pragma once
// The part of reading a framed stream that must go in order: chunk headers,
// the stream identifier, skippable and padding chunks, and every check that
// needs no decoding. It yields each data chunk whole; decoding it and testing
// its checksum (decode_data_chunk) may then happen anywhere, in any order.
// The one-thread reader and the parallel reader both walk with this, so
// they refuse the same streams with the same texts.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "codec/bytes.h"
#include "codec/codec_error.h"
#include "codec/frame_source.h"

namespace snapframe::codec {

struct DataChunk {
  uint8_t type = 0;       // kChunkCompressed or kChunkUncompressed
  uint32_t checksum = 0;  // as stored (masked)
  Bytes body;             // the raw block, or the stored bytes
  bool borrowed = false;  // body lies in the source's memory (FrameSource::borrow)
};

// Where a data chunk's body is read when the source cannot lend it: room for
// kMaxChunkLength bytes for a compressed chunk (checksum included), for
// kMaxBlockSize bytes for a stored one. The walker also skips through the
// first one.
struct ChunkRoom {
  uint8_t* compressed = nullptr;
  uint8_t* stored = nullptr;
};

class ChunkWalker {
 public:
  explicit ChunkWalker(FrameSource& source) : source_(source) {}

  // The next data chunk, its body valid until the next call on the walker
  // or the source; nullopt at the end of the input at a chunk boundary; or
  // the failure ("failed to fill whole buffer" for a chunk cut short).
  CodecResult<std::optional<DataChunk>> next(const ChunkRoom& room);

 private:
  size_t read_fully(uint8_t* out, size_t n);
  CodecResult<void> read_exact(uint8_t* out, size_t n);
  CodecResult<Bytes> read_body(size_t n, uint8_t* room, bool& borrowed);

  FrameSource& source_;
  bool identifier_seen_ = false;
};

// Decodes a data chunk into `out` (room for kMaxBlockSize bytes), checks its
// preamble and its checksum: the decoded length (0 for an empty chunk).
CodecResult<size_t> decode_data_chunk(const DataChunk& chunk, uint8_t* out);

}  // namespace snapframe::codec
