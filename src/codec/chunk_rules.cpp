/*
 * Judges a chunk by its type, lengths and preamble, in the order a reader learns them, and stops
 * at the first failure.
 */
#include "codec/chunk_rules.h"

#include "codec/framing.h"
#include "codec/framing_error_text.h"
#include "codec/raw_error_text.h"

namespace snapframe::codec {

CodecResult<void> check_chunk_header(uint8_t type, size_t length, bool identifier_seen) {
  // Tested before the length, so a stream that opens with an oversized data chunk reports the
  // missing identifier.
  if (!identifier_seen && type != kChunkStreamIdentifier) {
    return codec_error(detail::missing_stream_header_error(type));
  }
  if (length > kMaxChunkLength) return codec_error(detail::chunk_length_error(length));
  if (type == kChunkStreamIdentifier) {
    if (length != kStreamIdentifierBodySize) return codec_error(detail::stream_header_length_error(length));
  } else if (type == kChunkCompressed || type == kChunkUncompressed) {
    // A length equal to kChecksumSize passes and leaves an empty body; a shorter one would make
    // the walker's length - kChecksumSize wrap around.
    if (length < kChecksumSize) return codec_error(detail::chunk_length_error(length));
  } else if (is_reserved_chunk_type(type)) {
    return codec_error(detail::reserved_chunk_type_error(type));
  }
  return {};
}

CodecResult<void> check_uncompressed_body(size_t body_length) {
  if (body_length > kMaxBlockSize) return codec_error(detail::chunk_length_error(body_length));
  return {};
}

CodecResult<Preamble> check_compressed_preamble(Bytes raw) {
  if (raw.empty()) return codec_error(detail::invalid_header_error());
  auto preamble = read_preamble(raw);
  // A preamble that could not be read skips this test and is returned with its own error.
  if (preamble && preamble->length > kMaxBlockSize) {
    return codec_error(detail::chunk_length_error(preamble->length));
  }
  return preamble;
}

}  // namespace snapframe::codec
