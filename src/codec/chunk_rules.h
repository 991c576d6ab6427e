#pragma once
// The checks a framing reader makes of a chunk before it decodes anything,
// each with the failure it reports. The size counter applies the same
// ones, so the two cannot disagree about which chunks a stream may carry.

#include <cstddef>
#include <cstdint>

#include "codec/bytes.h"
#include "codec/codec_error.h"
#include "codec/raw_decompress.h"

namespace snapframe::codec {

// A chunk header (type, 24-bit length): refused when it is not the stream
// identifier and none came before, when its length exceeds the largest a
// reader takes, when the type is reserved, or when the length does not fit
// the type (an identifier of other than 6 bytes, a data chunk too short to
// hold its checksum). An uncompressed chunk's upper bound is checked apart,
// once its checksum is read (check_uncompressed_body).
CodecResult<void> check_chunk_header(uint8_t type, size_t length, bool identifier_seen);

// An uncompressed chunk carries at most one block.
CodecResult<void> check_uncompressed_body(size_t body_length);

// A compressed chunk's raw block, checksum removed: it must open with a
// length preamble declaring at most one block. An empty body has no
// preamble, which is a bad header here rather than an empty raw block.
CodecResult<Preamble> check_compressed_preamble(Bytes raw);

}  // namespace snapframe::codec
