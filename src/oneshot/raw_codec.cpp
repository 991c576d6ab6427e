/*
 * Bridges the codec and the JavaScript layer: codec failures leave here already marked as one-shot
 * errors, so callers just pass them on. The block functions take no napi_env and yield a
 * ByteBuffer; decompressed_value then turns such a buffer into the JavaScript value.
 */
#include "oneshot/raw_codec.h"

#include <cstring>

#include "codec/raw_compress.h"
#include "codec/raw_error_text.h"
#include "codec/raw_decompress.h"
#include "marshal/result_value.h"

namespace snapframe::oneshot {

marshal::Result<codec::ByteBuffer> compress_block(codec::Bytes input, codec::CompressLevel level) {
  codec::CodecResult<codec::ByteBuffer> output = codec::compress_to_buffer(input, level);
  if (!output) {
    return unexpected(marshal::codec_failure(std::move(output).error(), marshal::CodecCaller::OneShot));
  }
  return std::move(*output);
}

marshal::Result<codec::ByteBuffer> compress_block_into(codec::Bytes input, codec::CompressLevel level,
                                                       codec::ByteBuffer& area, size_t offset) {
  // `offset` must not exceed the capacity, or the unsigned subtraction wraps and overstates the
  // room.
  codec::CodecResult<size_t> size =
      codec::compress_raw(input, area.data() + offset, area.capacity() - offset, level);
  if (!size) return unexpected(marshal::codec_failure(std::move(size).error(), marshal::CodecCaller::OneShot));
  // The offset bytes count as used: with capacity 1000 and offset 100, a 400-byte block gives 2 *
  // 500 and moves the area out, while 399 gives 998 and is copied.
  if (2 * (offset + *size) >= area.capacity()) {
    area.set_size(offset + *size);
    return std::move(area);
  }
  // Holds the block alone, without the leading offset bytes that a moved area keeps.
  codec::ByteBuffer exact;
  if (!exact.allocate(*size)) {
    return unexpected(marshal::codec_failure(codec::detail::allocation_error(*size), marshal::CodecCaller::OneShot));
  }
  std::memcpy(exact.data(), area.data() + offset, *size);
  exact.set_size(*size);
  return exact;
}

marshal::Result<codec::ByteBuffer> decompress_block(codec::Bytes block) {
  codec::CodecResult<codec::ByteBuffer> output = codec::decompress_to_buffer(block);
  if (!output) {
    return unexpected(marshal::codec_failure(std::move(output).error(), marshal::CodecCaller::OneShot));
  }
  return std::move(*output);
}

marshal::Result<napi_value> decompressed_value(napi_env env, codec::ByteBuffer bytes,
                                               const std::optional<marshal::DecOptions>& options) {
  // The string is built from a view, so `bytes` must live until the call returns. Absent options
  // fail both tests and reach create_buffer.
  if (wants_string(options)) {
    return marshal::create_result_string(env, codec::Bytes(bytes.data(), bytes.size()));
  }
  if (wants_copy(options)) return marshal::create_buffer_copy(env, std::move(bytes));
  return marshal::create_buffer(env, std::move(bytes));
}

}  // namespace snapframe::oneshot
