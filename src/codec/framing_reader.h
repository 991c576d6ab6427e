#pragma once
// Snappy framing format reader: pulls bytes from a source, checks every
// chunk and yields the decoded content of each data chunk.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/bytes.h"
#include "codec/codec_error.h"

namespace snapframe::codec {

// Where framed bytes come from. read() writes up to `n` bytes and returns how
// many; 0 means the input has ended. A short read is followed by another, so
// a source may hand over whatever it has at hand.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual size_t read(uint8_t* out, size_t n) = 0;

  // The next `n` bytes (n > 0) in place, for a source that holds them in
  // one piece of memory: consumed, and valid until the next call on the
  // source. Empty when it cannot, consuming nothing; the caller then reads
  // them. Saves the reader a copy of each chunk body.
  virtual Bytes borrow(size_t n) {
    (void)n;
    return {};
  }
};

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
  // Fills `n` bytes unless the input ends first; returns how many it got.
  size_t read_fully(uint8_t* out, size_t n);
  CodecResult<void> read_exact(uint8_t* out, size_t n);
  CodecResult<void> check_identifier(size_t length);
  CodecResult<size_t> read_compressed(size_t length, uint8_t* out);
  CodecResult<size_t> read_uncompressed(size_t length, uint8_t* out);

  FrameSource& source_;
  std::unique_ptr<uint8_t[]> body_;
  std::unique_ptr<uint8_t[]> block_;
  bool identifier_seen_ = false;
};

}  // namespace snapframe::codec
