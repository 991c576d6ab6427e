#pragma once
// The framing format's failure texts, reader and writer, in one place.

#include <cstddef>
#include <cstdint>

#include "codec/bytes.h"
#include "codec/codec_error.h"

namespace snapframe::codec {

inline constexpr const char* kSinkRefusedText = "failed to write framed output";

namespace detail {

// "failed to fill whole buffer": the stream ends inside a chunk.
CodecError truncated_chunk_error();
CodecError missing_stream_header_error(uint8_t type);
CodecError stream_header_length_error(size_t length);
CodecError stream_header_body_error(Bytes body);
CodecError reserved_chunk_type_error(uint8_t type);
CodecError chunk_length_error(uint64_t length);
CodecError checksum_error(uint32_t stored, uint32_t computed);
CodecError sink_refused_error();

}  // namespace detail
}  // namespace snapframe::codec
