#include "codec/raw_compress_fragment.h"

#include "codec/raw_emit.h"
#include "codec/raw_unaligned.h"

namespace snapframe::codec::detail {
namespace {

// Positions within 15 bytes of the end are never hashed: the search loads
// up to 8 bytes past a probe and a short literal reads 16.
constexpr size_t kInputMargin = 15;

inline uint32_t hash4(uint32_t bytes, int shift) { return (bytes * 0x1E35A7BDu) >> shift; }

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

}  // namespace

int hash_bits_for(size_t n) {
  int bits = 8;
  while (bits < kMaxHashBits && (size_t{1} << bits) < n) ++bits;
  return bits;
}

namespace {

// kShift is the hash shift for full-size fragments, fixed at compile time
// (most fragments), or 0 to read it from hash_bits.
template <int kShift>
inline uint8_t* compress_fragment_with(const uint8_t* input, size_t n, uint8_t* op, uint16_t* table,
                                       int hash_bits) {
  const uint8_t* const ip_end = input + n;
  const uint8_t* next_emit = input;
  const uint8_t* ip = input;
  const int shift = kShift != 0 ? kShift : 32 - hash_bits;
  if (n <= kInputMargin) goto emit_remainder;
  {
    const uint8_t* const ip_limit = ip_end - kInputMargin;
    ++ip;
    for (;;) {
      // Search for a 4-byte match. After every 32 misses the stride grows by
      // one byte, so data without matches is crossed at close to memcpy speed.
      uint32_t skip = 32;
      const uint8_t* candidate;
      if (ip_limit - ip >= 16) {
        // The first 16 probes are at consecutive positions: four 8-byte
        // loads feed them all.
        for (int word = 0; word < 4; ++word) {
          uint64_t data = load64(ip + 4 * word);
          for (int k = 0; k < 4; ++k) {
            const uint8_t* probe = ip + 4 * word + k;
            uint32_t h = hash4(static_cast<uint32_t>(data), shift);
            candidate = input + table[h];
            table[h] = static_cast<uint16_t>(probe - input);
            if (load32(candidate) == static_cast<uint32_t>(data)) {
              ip = probe;
              goto found;
            }
            data >>= 8;
          }
        }
        ip += 16;
        skip += 16;
      }
      for (uint32_t bytes = load32(ip);;) {
        uint32_t h = hash4(bytes, shift);
        uint32_t stride = skip >> 5;
        skip += stride;
        const uint8_t* next_ip = ip + stride;
        candidate = input + table[h];
        table[h] = static_cast<uint16_t>(ip - input);
        if (load32(candidate) == bytes) break;
        if (next_ip > ip_limit) goto emit_remainder;
        ip = next_ip;
        bytes = load32(ip);
      }

    found:
      // The pending literal is 1..65535 bytes and ends at ip ≤ ip_limit, so
      // reading it in 16-byte steps stays inside the input. Writing up to 15
      // bytes past it stays inside the output: a copy costs at most its length
      // less one byte, so a literal and its copy together cost at most 2 bytes
      // more than they cover (0 when the literal is below 61 bytes), and each
      // fragment's final literal at most 3. After c input bytes at most
      // 8 + c + c/30 bytes are written, at least 8 below 32 + n + n/6 - 15.
      op = emit_literal_in_steps(op, next_emit, static_cast<size_t>(ip - next_emit));

      // Emit matches for as long as the position right after one starts
      // another; no literal lies between them.
      for (;;) {
        size_t len = 4 + match_length(candidate + 4, ip + 4, ip_end);
        size_t offset = static_cast<size_t>(ip - candidate);
        ip += len;
        op = emit_copy(op, offset, len);
        next_emit = ip;
        if (ip >= ip_limit) goto emit_remainder;
        // One load gives the words at ip - 1 and at ip.
        const uint64_t around = load64(ip - 1);
        table[hash4(static_cast<uint32_t>(around), shift)] = static_cast<uint16_t>(ip - 1 - input);
        const uint32_t bytes = static_cast<uint32_t>(around >> 8);
        uint32_t h = hash4(bytes, shift);
        candidate = input + table[h];
        table[h] = static_cast<uint16_t>(ip - input);
        if (load32(candidate) != bytes) break;
      }
      ++ip;
    }
  }
emit_remainder:
  if (next_emit < ip_end) op = emit_literal(op, next_emit, static_cast<size_t>(ip_end - next_emit));
  return op;
}

}  // namespace

uint8_t* compress_fragment(const uint8_t* input, size_t n, uint8_t* op, uint16_t* table,
                           int hash_bits) {
  if (hash_bits == kMaxHashBits) return compress_fragment_with<32 - kMaxHashBits>(input, n, op, table, hash_bits);
  return compress_fragment_with<0>(input, n, op, table, hash_bits);
}

}  // namespace snapframe::codec::detail
