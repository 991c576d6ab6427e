#pragma once
// Snappy raw block decoder.

#include <cstddef>
#include <cstdint>

#include "codec/byte_buffer.h"
#include "codec/bytes.h"
#include "codec/codec_error.h"

namespace snapframe::codec {

struct Preamble {
  uint32_t length;     // declared decompressed length
  size_t header_size;  // bytes the varint took (1 to 5)
};

// Reads the length preamble: "snappy: corrupt input (empty)" for no bytes,
// "... (invalid header)" for a varint not complete within 5 bytes, the
// too-big error (stating the value) for a length above 4294967295.
CodecResult<Preamble> read_preamble(Bytes block);

// The most bytes that `body_length` bytes of elements (the block after its
// preamble) can decode to; a preamble promising more is certainly corrupt.
uint64_t max_decoded_length(uint64_t body_length);

// Decodes the whole block (preamble included) into `out`, whose capacity
// must be at least the declared length (else the "output buffer ... is
// smaller than required" error). Returns the declared length on success;
// every corrupt-input condition gives its exact text.
CodecResult<size_t> decompress_raw(Bytes block, uint8_t* out, size_t out_capacity);

// Decodes into a new buffer of exactly the declared length, allocating no
// more than min(declared, max_decoded_length(body)) before the block has
// proven it can fill it. The error texts, numbers included, are those a
// decode into a buffer of the full declared length would give.
CodecResult<ByteBuffer> decompress_to_buffer(Bytes block);

}  // namespace snapframe::codec
