#pragma once
// The match finder: encodes a whole input as raw-format elements, with
// copies reaching anywhere back in it (4-byte offsets beyond 64 KiB).

#include <cstddef>
#include <cstdint>

namespace snapframe::codec::detail {

// Hash tables grow with the input from 2^8 to 2^kMaxHashBits entries, so that
// small inputs clear little and large ones keep more candidates.
inline constexpr int kMinHashBits = 8;
inline constexpr int kMaxHashBits = 14;

int hash_bits_for(size_t n);

// Inputs up to this size keep 16-bit candidate positions.
inline constexpr size_t kSmallInputLimit = 65536;

// The match finder's table of candidate positions; the finder clears what it
// uses. Large enough for either width.
union HashTable {
  uint16_t narrow[size_t{1} << kMaxHashBits];
  uint32_t wide[size_t{1} << kMaxHashBits];
};

// Writes the elements for input[0, n) at op and returns the new end. `op`
// must have room for max_compressed_length(n) bytes less the preamble:
// literals are written in 16-byte steps, relying on the slack that length
// leaves.
using CompressBlockFn = uint8_t* (*)(const uint8_t* input, size_t n, uint8_t* op, HashTable& table);

// The portable build of the match finder, and one compiled for BMI2 (call
// it only when the processor has BMI2).
uint8_t* compress_block_portable(const uint8_t* input, size_t n, uint8_t* op, HashTable& table);
uint8_t* compress_block_bmi2(const uint8_t* input, size_t n, uint8_t* op, HashTable& table);

}  // namespace snapframe::codec::detail
