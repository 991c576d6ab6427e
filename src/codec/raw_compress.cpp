#include "codec/raw_compress.h"

#include "codec/cpu_features.h"
#include "codec/raw_compress_block.h"
#include "codec/raw_compress_levels.h"
#include "codec/raw_error_text.h"
#include "codec/raw_varint.h"

namespace snapframe::codec {

CodecResult<void> check_compressible(uint64_t n) {
  if (n > kMaxRawLength || max_compressed_length(n) > kMaxRawLength) {
    return unexpected(detail::too_big_error(n));
  }
  return {};
}

bool compress_path_available(CompressPath path) {
  switch (path) {
    case CompressPath::portable: return true;
    case CompressPath::bmi2: return cpu_features().bmi2;
  }
  return false;
}

namespace {

detail::CompressBlockFn block_fn(CompressPath path) {
#if defined(__x86_64__)
  if (path == CompressPath::bmi2) return detail::compress_block_bmi2;
#endif
  (void)path;
  return detail::compress_block_portable;
}

CompressPath fastest_compress_path() {
  return compress_path_available(CompressPath::bmi2) ? CompressPath::bmi2 : CompressPath::portable;
}

// The fast level proper, for callers that have checked the size and the room.
size_t compress_fast(CompressPath path, Bytes input, uint8_t* out) {
  uint8_t* op = detail::write_varint32(out, static_cast<uint32_t>(input.size()));
  // 64 KiB on the stack: cheaper than a heap table and private to the call.
  detail::HashTable table;
  op = block_fn(path)(input.data(), input.size(), op, table);
  return static_cast<size_t>(op - out);
}

// Any level. The slower ones allocate their tables; without the memory they
// fall back to the fast level, which needs none, rather than fail.
size_t compress_checked(CompressPath path, Bytes input, uint8_t* out, CompressLevel level) {
  if (level != CompressLevel::fast) {
    uint8_t* op = detail::write_varint32(out, static_cast<uint32_t>(input.size()));
    uint8_t* end = level == CompressLevel::better ? detail::compress_block_better(input.data(), input.size(), op)
                                                  : detail::compress_block_best(input.data(), input.size(), op);
    if (end != nullptr) return static_cast<size_t>(end - out);
  }
  return compress_fast(path, input, out);
}

CompressPath chosen_path() {
  static const CompressPath path = fastest_compress_path();
  return path;
}

// The size is compressible and the output holds the worst case.
CodecResult<void> check_room(size_t n, size_t out_capacity) {
  if (auto ok = check_compressible(n); !ok) return ok;
  const uint64_t needed = max_compressed_length(n);
  if (out_capacity < needed) return unexpected(detail::output_too_small_error(out_capacity, needed));
  return {};
}

}  // namespace

CodecResult<size_t> compress_raw_on(CompressPath path, Bytes input, uint8_t* out, size_t out_capacity) {
  if (auto ok = check_room(input.size(), out_capacity); !ok) return unexpected(std::move(ok).error());
  return compress_fast(path, input, out);
}

CodecResult<size_t> compress_raw(Bytes input, uint8_t* out, size_t out_capacity, CompressLevel level) {
  if (auto ok = check_room(input.size(), out_capacity); !ok) return unexpected(std::move(ok).error());
  return compress_checked(chosen_path(), input, out, level);
}

CodecResult<ByteBuffer> compress_to_buffer(Bytes input, CompressLevel level) {
  if (auto ok = check_compressible(input.size()); !ok) return unexpected(std::move(ok).error());
  const uint64_t needed = max_compressed_length(input.size());
  ByteBuffer buffer;
  if (!buffer.allocate(needed)) return unexpected(detail::allocation_error(needed));
  buffer.set_size(compress_checked(chosen_path(), input, buffer.data(), level));
  buffer.shrink_to_fit();
  return buffer;
}

}  // namespace snapframe::codec
