#pragma once
// Match helpers every encoder shares: hashing a few bytes, and measuring
// how far a match runs forwards and backwards.

#include <cstddef>
#include <cstdint>

#include "codec/raw_unaligned.h"

namespace snapframe::codec::detail {

// Bits of a table sized to an input of n bytes: the smallest power of two
// not below n, kept within [min_bits, max_bits].
constexpr int table_bits_for(size_t n, int min_bits, int max_bits) {
  int bits = min_bits;
  while (bits < max_bits && (size_t{1} << bits) < n) ++bits;
  return bits;
}

// Hash of the low kBytes bytes of a word, in the top 64 - shift bits.
template <int kBytes>
inline uint32_t hash_low(uint64_t bytes, int shift) {
  return static_cast<uint32_t>(((bytes << (64 - 8 * kBytes)) * 0x9E3779B97F4A7C15ull) >> shift);
}

// Bytes equal at a and b (a < b), counting up to b_end, 8 at a time: the
// lowest set bit of the XOR of two words is the first differing byte.
inline size_t match_length(const uint8_t* a, const uint8_t* b, const uint8_t* b_end) {
  const uint8_t* start = b;
  while (b_end - b >= 8) {
    uint64_t diff = load64(a) ^ load64(b);
    if (diff != 0) return static_cast<size_t>(b - start) + (__builtin_ctzll(diff) >> 3);
    a += 8;
    b += 8;
  }
  while (b < b_end && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<size_t>(b - start);
}

// Moves the match at ip (from candidate) back over the equal bytes before
// it, no further than `floor` (the pending literal's start) and the input's
// start. Eight bytes at a time: the highest set bit of the XOR of the words
// ending at ip and candidate is the nearest differing byte.
inline void extend_backwards(const uint8_t*& ip, const uint8_t*& candidate, const uint8_t* floor,
                             const uint8_t* input) {
  // Most matches reach no further back: one byte says so.
  if (ip == floor || candidate == input || ip[-1] != candidate[-1]) return;
  while (candidate - input >= 8) {
    const uint64_t diff = load64(ip - 8) ^ load64(candidate - 8);
    size_t back = diff == 0 ? 8 : static_cast<size_t>(__builtin_clzll(diff) >> 3);
    const size_t room = static_cast<size_t>(ip - floor);
    if (back > room) back = room;
    ip -= back;
    candidate -= back;
    if (back < 8) return;
  }
  while (ip > floor && candidate > input && ip[-1] == candidate[-1]) {
    --ip;
    --candidate;
  }
}

}  // namespace snapframe::codec::detail
