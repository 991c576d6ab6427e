#include "codec/raw_compress.h"

#include <cstring>

#include "codec/raw_compress_fragment.h"
#include "codec/raw_error_text.h"
#include "codec/raw_varint.h"

namespace snapframe::codec {

CodecResult<void> check_compressible(uint64_t n) {
  if (n > kMaxRawLength || max_compressed_length(n) > kMaxRawLength) {
    return unexpected(detail::too_big_error(n));
  }
  return {};
}

namespace {

// The encoder proper, for callers that have checked the size and the room.
size_t compress_checked(Bytes input, uint8_t* out) {
  uint8_t* op = detail::write_varint32(out, static_cast<uint32_t>(input.size()));
  // 32 KiB on the stack: cheaper than a heap table and private to the call.
  uint16_t table[size_t{1} << detail::kMaxHashBits];
  const uint8_t* ip = input.data();
  size_t remaining = input.size();
  while (remaining > 0) {
    size_t n = remaining < detail::kFragmentSize ? remaining : detail::kFragmentSize;
    int bits = detail::hash_bits_for(n);
    std::memset(table, 0, sizeof(uint16_t) << bits);
    op = detail::compress_fragment(ip, n, op, table, bits);
    ip += n;
    remaining -= n;
  }
  return static_cast<size_t>(op - out);
}

}  // namespace

CodecResult<size_t> compress_raw(Bytes input, uint8_t* out, size_t out_capacity) {
  if (auto ok = check_compressible(input.size()); !ok) return unexpected(std::move(ok).error());
  const uint64_t needed = max_compressed_length(input.size());
  if (out_capacity < needed) return unexpected(detail::output_too_small_error(out_capacity, needed));
  return compress_checked(input, out);
}

CodecResult<ByteBuffer> compress_to_buffer(Bytes input) {
  if (auto ok = check_compressible(input.size()); !ok) return unexpected(std::move(ok).error());
  const uint64_t needed = max_compressed_length(input.size());
  ByteBuffer buffer;
  if (!buffer.allocate(needed)) return unexpected(detail::allocation_error(needed));
  buffer.set_size(compress_checked(input, buffer.data()));
  buffer.shrink_to_fit();
  return buffer;
}

}  // namespace snapframe::codec
