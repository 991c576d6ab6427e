#include "codec/raw_decode_elements.h"

#include <cstring>

#include "codec/raw_decompress.h"
#include "codec/raw_error_text.h"
#include "codec/raw_unaligned.h"

namespace snapframe::codec::detail {

uint64_t decode_allocation_size(uint32_t declared, uint64_t body_length) {
  uint64_t bound = max_decoded_length(body_length);
  return declared < bound ? declared : bound;
}

// Why `capacity` never cuts a write short for a block that could succeed:
// every write below first passes its check against `declared`, and is part
// of an element lying wholly inside `body`. The bytes produced by whole
// elements of a body prefix never exceed max_decoded_length of that prefix
// (see there), so a write ends at most at max_decoded_length(body) and at
// most at `declared`: at most at `capacity`. The capacity checks that follow
// the declared ones therefore never fire; they stay so that no input, even
// one the bound reasoning missed, can write out of bounds.
CodecResult<void> decode_elements(Bytes body, uint8_t* out, size_t capacity, uint32_t declared) {
  const uint8_t* ip = body.data();
  const uint8_t* const ip_end = ip + body.size();
  size_t produced = 0;
  while (ip < ip_end) {
    const uint8_t tag = *ip++;
    const size_t src_left = static_cast<size_t>(ip_end - ip);
    const uint64_t dst_left = declared - produced;
    if ((tag & 3) == 0) {
      uint64_t len = (tag >> 2) + 1;
      size_t after_len = src_left;
      if (len > 60) {
        const size_t length_bytes = len - 60;
        if (src_left < length_bytes) return unexpected(literal_error(length_bytes, src_left, dst_left));
        uint32_t value = 0;
        for (size_t i = 0; i < length_bytes; ++i) value |= uint32_t{ip[i]} << (8 * i);
        ip += length_bytes;
        after_len = src_left - length_bytes;
        len = uint64_t{value} + 1;
      }
      if (len > after_len || len > dst_left) return unexpected(literal_error(len, after_len, dst_left));
      if (len > capacity - produced) return unexpected(header_mismatch_error(declared, produced));
      std::memcpy(out + produced, ip, len);
      ip += len;
      produced += len;
      continue;
    }
    size_t offset_bytes = (tag & 3) == 1 ? 1 : (tag & 3) == 2 ? 2 : 4;
    if (src_left < offset_bytes) return unexpected(copy_read_error(offset_bytes, src_left));
    size_t len;
    size_t offset;
    if ((tag & 3) == 1) {
      len = 4 + ((tag >> 2) & 7);
      offset = (static_cast<size_t>(tag >> 5) << 8) | ip[0];
    } else if ((tag & 3) == 2) {
      len = (tag >> 2) + 1;
      offset = load16(ip);
    } else {
      len = (tag >> 2) + 1;
      offset = load32(ip);
    }
    ip += offset_bytes;
    if (offset == 0 || offset > produced) return unexpected(offset_error(offset, produced));
    if (len > dst_left) return unexpected(copy_write_error(len, dst_left));
    if (len > capacity - produced) return unexpected(header_mismatch_error(declared, produced));
    uint8_t* op = out + produced;
    const uint8_t* from = op - offset;
    for (size_t i = 0; i < len; ++i) op[i] = from[i];
    produced += len;
  }
  if (produced != declared) return unexpected(header_mismatch_error(declared, produced));
  return {};
}

}  // namespace snapframe::codec::detail
