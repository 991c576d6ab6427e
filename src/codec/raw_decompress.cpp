#include "codec/raw_decompress.h"

#include "codec/raw_compress.h"
#include "codec/raw_decode_elements.h"
#include "codec/raw_error_text.h"

namespace snapframe::codec {

CodecResult<Preamble> read_preamble(Bytes block) {
  if (block.empty()) return unexpected(detail::empty_input_error());
  uint64_t value = 0;
  for (size_t i = 0; i < 5 && i < block.size(); ++i) {
    uint8_t byte = block[i];
    value |= uint64_t{byte & 0x7Fu} << (7 * i);
    if (byte < 0x80) {
      if (value > kMaxRawLength) return unexpected(detail::too_big_error(value));
      return Preamble{static_cast<uint32_t>(value), i + 1};
    }
  }
  return unexpected(detail::invalid_header_error());
}

uint64_t max_decoded_length(uint64_t body_length) {
  // No element yields more than 64/3 bytes per byte it occupies: the
  // three-byte copy gives 64, a two-byte copy 11, a five-byte copy 64 and a
  // literal fewer bytes than it takes. The bound holds for every prefix of
  // whole elements too, which the bounded decode relies on.
  return body_length * 64 / 3;
}

CodecResult<size_t> decompress_raw(Bytes block, uint8_t* out, size_t out_capacity) {
  auto preamble = read_preamble(block);
  if (!preamble) return unexpected(std::move(preamble).error());
  const uint32_t declared = preamble->length;
  if (out_capacity < declared) {
    return unexpected(detail::output_too_small_error(out_capacity, declared));
  }
  auto decoded = detail::decode_elements(block.subspan(preamble->header_size), out, declared, declared);
  if (!decoded) return unexpected(std::move(decoded).error());
  return size_t{declared};
}

CodecResult<ByteBuffer> decompress_to_buffer(Bytes block) {
  auto preamble = read_preamble(block);
  if (!preamble) return unexpected(std::move(preamble).error());
  const uint32_t declared = preamble->length;
  const Bytes body = block.subspan(preamble->header_size);
  const uint64_t capacity = detail::decode_allocation_size(declared, body.size());
  ByteBuffer buffer;
  if (!buffer.allocate(capacity)) return unexpected(detail::allocation_error(capacity));
  auto decoded = detail::decode_elements(body, buffer.data(), capacity, declared);
  if (!decoded) return unexpected(std::move(decoded).error());
  // Success means the elements produced exactly `declared` bytes, which the
  // bound shows fit in `capacity`: the two are equal here.
  buffer.set_size(declared);
  return buffer;
}

}  // namespace snapframe::codec
