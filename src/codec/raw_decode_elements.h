#pragma once
// The element decoder behind decompress_raw and decompress_to_buffer.

#include <cstddef>
#include <cstdint>

#include "codec/bytes.h"
#include "codec/codec_error.h"

namespace snapframe::codec::detail {

// Decodes the elements of `body` into out[0, declared). Every check and every
// number in an error is taken against `declared`, as if the output were that
// long; `capacity` (≤ declared) is how many bytes really exist at `out`, and
// no write goes past it.
CodecResult<void> decode_elements(Bytes body, uint8_t* out, size_t capacity, uint32_t declared);

// The output size decompress_to_buffer allocates for a block declaring
// `declared` bytes after a preamble, with `body_length` bytes of elements.
uint64_t decode_allocation_size(uint32_t declared, uint64_t body_length);

}  // namespace snapframe::codec::detail
