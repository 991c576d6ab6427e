#pragma once
// The codec steps the sync and async calls share, with their errors already
// in AddonError form, and the choice of result value from the options.

#include <optional>

#include "codec/byte_buffer.h"
#include "codec/bytes.h"
#include "host/node_api.h"
#include "marshal/addon_error.h"
#include "marshal/options.h"

namespace snapframe::oneshot {

// Raw-format block of `input` at `level`, in a buffer shrunk to its size.
// Touches no JavaScript, so it may run on a pool thread.
marshal::Result<codec::ByteBuffer> compress_block(codec::Bytes input, codec::CompressLevel level);

// The block of `input` written into `area` after its first `offset` bytes
// (room for max_compressed_length of the input), as `area` itself, moved
// out, when the block fills at least half of it; otherwise as a copy of its
// own, `area` left to its owner, so that a result never pins more than
// twice its size. Touches no JavaScript.
marshal::Result<codec::ByteBuffer> compress_block_into(codec::Bytes input, codec::CompressLevel level,
                                                       codec::ByteBuffer& area, size_t offset);

// Decoded bytes of a raw-format block; allocates no more than the block can
// decode to. Touches no JavaScript.
marshal::Result<codec::ByteBuffer> decompress_block(codec::Bytes block);

// True when copyOutputData asks for a copy.
inline bool wants_copy(const std::optional<marshal::EncOptions>& options) {
  return options && options->copy_output_data.value_or(false);
}

// The level asked for, 'fast' when none was.
inline codec::CompressLevel level_of(const std::optional<marshal::EncOptions>& options) {
  return options ? options->level.value_or(codec::CompressLevel::fast) : codec::CompressLevel::fast;
}

// True when asBuffer is false: the caller wants a string.
inline bool wants_string(const std::optional<marshal::DecOptions>& options) {
  return options && options->as_buffer == false;
}

// True when a Buffer result should be a copy (copyOutputData, unless a
// string was asked for, which ignores it).
inline bool wants_copy(const std::optional<marshal::DecOptions>& options) {
  return options && !wants_string(options) && options->copy_output_data.value_or(false);
}

// The value a decode resolves or returns with: a string when asBuffer is
// false, else a Buffer (copied when copyOutputData is true).
marshal::Result<napi_value> decompressed_value(napi_env env, codec::ByteBuffer bytes,
                                               const std::optional<marshal::DecOptions>& options);

}  // namespace snapframe::oneshot
