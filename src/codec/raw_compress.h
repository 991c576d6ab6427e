#pragma once
// Snappy raw block encoder.

#include <cstddef>
#include <cstdint>

#include "codec/byte_buffer.h"
#include "codec/bytes.h"
#include "codec/codec_error.h"
#include "codec/compress_level.h"

namespace snapframe::codec {

// Largest length a raw block (and a decoded block) may have.
inline constexpr uint64_t kMaxRawLength = 4294967295u;

// Worst-case compressed size of n input bytes: 32 + n + n/6.
constexpr uint64_t max_compressed_length(uint64_t n) { return 32 + n + n / 6; }

// Succeeds when n bytes may be compressed: n ≤ 4294967295 and the worst case
// stays below 2^32. Otherwise the "input buffer ... is larger than allowed"
// error stating n.
CodecResult<void> check_compressible(uint64_t n);

// Compresses `input` into `out`, which must hold at least
// max_compressed_length(input.size()) bytes (else the "output buffer ... is
// smaller than required" error), searching as hard as `level` says. Returns
// the number of bytes written.
CodecResult<size_t> compress_raw(Bytes input, uint8_t* out, size_t out_capacity,
                                 CompressLevel level = CompressLevel::fast);

// The builds of the match finder (the fast level): every processor runs the
// portable one; compress_raw takes the fastest available. For tests and
// benchmarks.
enum class CompressPath { portable, bmi2 };
bool compress_path_available(CompressPath path);
CodecResult<size_t> compress_raw_on(CompressPath path, Bytes input, uint8_t* out, size_t out_capacity);

// Compresses `input` into a new buffer shrunk to the result's size.
CodecResult<ByteBuffer> compress_to_buffer(Bytes input, CompressLevel level = CompressLevel::fast);

}  // namespace snapframe::codec
