#include "codec/raw_compress_block.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "codec/raw_emit.h"
#include "codec/raw_match.h"
#include "codec/raw_unaligned.h"

namespace snapframe::codec::detail {

int hash_bits_for(size_t n) { return table_bits_for(n, kMinHashBits, kMaxHashBits); }

namespace {

// Probes stop this far before the end: a probe at p loads 8 bytes from p + 2,
// and the literal before a match at p is read in 16-byte steps.
constexpr size_t kInputMargin = 20;

// On large inputs the search stride falls back to its smallest every 64 KiB
// of pending literal: a stride grown over a long incompressible stretch
// would otherwise cross the compressible data after it (the next file of an
// archive) for as long again before finding its first match.
constexpr ptrdiff_t kSkipPeriod = 64 * 1024;

// Whether the candidate at c starts a match worth a copy at p (c < p, both
// at least 8 bytes before the end): 4 equal bytes, or 8 when the offset
// needs the five-byte copy form, which would cost more than a literal of 4.
template <bool kFar>
inline bool worth_copy(const uint8_t* c, const uint8_t* p) {
  if (load32(c) != load32(p)) return false;
  return !kFar || p - c < 65536 || load64(c) == load64(p);
}

// The length of the match at p from c (c < p) past its first 4 bytes, which
// are known equal. Two words are compared before any branch on where the
// match ends: most matches end within them, and which of the two they end in
// is hard to predict. Masks rather than conditionals pick the word, which
// the compiler would turn back into a branch.
inline size_t match_length_after4(const uint8_t* c, const uint8_t* p, const uint8_t* end) {
  if (end - p < 20) [[unlikely]] return match_length(c + 4, p + 4, end);
  const uint64_t d0 = load64(c + 4) ^ load64(p + 4);
  const uint64_t d1 = load64(c + 12) ^ load64(p + 12);
  if ((d0 | d1) == 0) return 16 + match_length(c + 20, p + 20, end);
  const uint64_t first_equal = uint64_t{0} - static_cast<uint64_t>(d0 == 0);
  return (first_equal & 8) + (static_cast<size_t>(__builtin_ctzll(d0 | (d1 & first_equal))) >> 3);
}

// The copies of a match, as emit_copy writes them. A match of at most 64
// bytes at an offset below 65536 (every match, in a block of at most 64 KiB)
// takes one of the two short forms, chosen without a branch; the byte or
// two stored past the copy lie within the output's slack (see the literal's
// note below).
template <bool kFar>
inline uint8_t* emit_match(uint8_t* op, size_t offset, size_t len) {
  if (len > 64 || (kFar && offset >= 65536)) [[unlikely]] return emit_copy<kFar>(op, offset, len);
  return emit_near_copy_upto64(op, offset, len);
}

// How candidates are kept. Blocks of at most 64 KiB (framed chunks) keep
// 16-bit positions, half the cache footprint, and hash 5 bytes, which finds
// more matches there; larger inputs keep 32-bit positions and hash 6 bytes:
// fewer, longer copies, a block made and decoded faster for a little size.
// The search stride grows by one byte per 2^kSkipShift bytes of pending
// literal; small blocks can afford the slower growth, which finds more, and
// so can large binary inputs: their matches are short and sparse, and a
// stride grown between them steps over the next ones.
// Each round probes three positions of the next four; inputs of at most
// 16 KiB (values in a cache, messages) probe all four, which finds the
// matches of 5 bytes that start at the fourth for little time on so little.
struct SmallInput {
  using Entry = uint16_t;
  static constexpr int kHashedBytes = 5;
  static constexpr bool kFar = false;
  static constexpr int kSkipShift = 5;
  static constexpr int kProbes = 3;
  static Entry* entries(HashTable& t) { return t.narrow; }
};
struct ShortInput : SmallInput {
  static constexpr int kProbes = 4;
};
constexpr size_t kShortInputLimit = 16 * 1024;
template <bool kBinary>
struct LargeInput {
  using Entry = uint32_t;
  static constexpr int kHashedBytes = 6;
  static constexpr bool kFar = true;
  static constexpr int kSkipShift = kBinary ? 7 : 4;
  static constexpr int kProbes = 3;
  static Entry* entries(HashTable& t) { return t.wide; }
};

// Whether the input looks like binary data (machine code, tables, object
// files): at least 1 byte in 10 of a sample is zero. Text has no zero bytes,
// and compressed data (images, archives) about 1 in 256; both keep the
// faster-growing stride, which crosses incompressible stretches quickly.
// The sample is 32 stripes of 16 bytes spread over the input, counted a
// word at a time.
bool looks_binary(const uint8_t* input, size_t n) {
  constexpr size_t kStripes = 32, kStripe = 16;
  if (n < kStripes * kStripe) return false;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const size_t gap = (n - kStripe) / (kStripes - 1);
  int zeros = 0;
  for (size_t i = 0; i < kStripes; ++i) {
    for (size_t j = 0; j < kStripe; j += 8) {
      // A byte of `zero` is 1 where that byte of w is 0; the product sums
      // them into the top byte.
      const uint64_t w = load64(input + i * gap + j);
      const uint64_t zero = ~(((w & kLow7) + kLow7) | w | kLow7) >> 7;
      zeros += static_cast<int>((zero * 0x0101010101010101ull) >> 56);
    }
  }
  return zeros * 10 >= static_cast<int>(kStripes * kStripe);
}

// kBits is the table's size when fixed at compile time (most inputs take the
// largest table), or 0 to size it to the input.
template <class Kind, int kBits>
[[gnu::always_inline]] inline uint8_t* compress_block_with(const uint8_t* input, size_t n, uint8_t* op,
                                                          HashTable& hash_table) {
  using Entry = typename Kind::Entry;
  const int hash_bits = kBits != 0 ? kBits : hash_bits_for(n);
  Entry* const table = Kind::entries(hash_table);
  std::memset(table, 0, sizeof(Entry) << hash_bits);
  const uint8_t* const ip_end = input + n;
  const uint8_t* next_emit = input;
  if (n <= kInputMargin) goto emit_remainder;
  {
    const int shift = 64 - hash_bits;
    const uint8_t* const ip_limit = ip_end - kInputMargin;
    const uint8_t* ip = input + 1;
    for (;;) {
      // Search. Each round probes three (or four) consecutive positions,
      // then moves on 4 bytes and more the longer the pending literal grows,
      // so data without matches is crossed fast.
      const uint8_t* candidate;
      for (;;) {
        const ptrdiff_t pending = ip - next_emit;
        const ptrdiff_t grown = Kind::kFar ? pending & (kSkipPeriod - 1) : pending;
        const uint8_t* next_ip = ip + 4 + (grown >> Kind::kSkipShift);
        if (next_ip > ip_limit) goto emit_remainder;
        const uint64_t bytes = load64(ip);
        const Entry pos = static_cast<Entry>(ip - input);
        const uint32_t h0 = hash_low<Kind::kHashedBytes>(bytes, shift);
        const uint32_t h1 = hash_low<Kind::kHashedBytes>(bytes >> 8, shift);
        const uint8_t* c0 = input + table[h0];
        const uint8_t* c1 = input + table[h1];
        table[h0] = pos;
        table[h1] = static_cast<Entry>(pos + 1);
        const uint32_t h2 = hash_low<Kind::kHashedBytes>(bytes >> 16, shift);
        if (worth_copy<Kind::kFar>(c0, ip)) {
          candidate = c0;
          table[h2] = static_cast<Entry>(pos + 2);
          break;
        }
        const uint8_t* c2 = input + table[h2];
        table[h2] = static_cast<Entry>(pos + 2);
        if (worth_copy<Kind::kFar>(c1, ip + 1)) {
          candidate = c1;
          ip += 1;
          break;
        }
        if constexpr (Kind::kProbes == 4) {
          const uint32_t h3 = hash_low<Kind::kHashedBytes>(bytes >> 24, shift);
          const uint8_t* c3 = input + table[h3];
          table[h3] = static_cast<Entry>(pos + 3);
          if (worth_copy<Kind::kFar>(c2, ip + 2)) {
            candidate = c2;
            ip += 2;
            break;
          }
          if (worth_copy<Kind::kFar>(c3, ip + 3)) {
            candidate = c3;
            ip += 3;
            break;
          }
        } else if (worth_copy<Kind::kFar>(c2, ip + 2)) {
          candidate = c2;
          ip += 2;
          break;
        }
        ip = next_ip;
      }

      // The bytes before a match often match too.
      extend_backwards(ip, candidate, next_emit, input);

      // The pending literal ends at most 2 bytes past ip_limit, so reading
      // it in 16-byte steps stays inside the input. Writing 15 bytes past it
      // stays inside the output: no literal costs more than 5 bytes beyond
      // its length, and one above 60 bytes at most 1/12 of it; a copy of 4
      // or more costs less than it covers. So after c input bytes at most
      // 10 + c + c/12 bytes are written, well below 32 + n + n/6 - 15.
      if (ip > next_emit) op = emit_literal_in_steps(op, next_emit, static_cast<size_t>(ip - next_emit));

      // Emit matches for as long as the position right after one starts
      // another; no literal lies between them.
      for (;;) {
        const size_t offset = static_cast<size_t>(ip - candidate);
        const size_t len = 4 + match_length_after4(candidate, ip, ip_end);
        ip += len;
        op = emit_match<Kind::kFar>(op, offset, len);
        next_emit = ip;
        if (ip >= ip_limit) goto emit_remainder;
        // One load gives the words at ip - 2 and at ip.
        const uint64_t around = load64(ip - 2);
        const Entry pos = static_cast<Entry>(ip - input);
        table[hash_low<Kind::kHashedBytes>(around, shift)] = static_cast<Entry>(pos - 2);
        const uint32_t h = hash_low<Kind::kHashedBytes>(around >> 16, shift);
        candidate = input + table[h];
        table[h] = pos;
        if (!worth_copy<Kind::kFar>(candidate, ip)) break;
      }
      ++ip;
    }
  }
emit_remainder:
  if (next_emit < ip_end) op = emit_literal(op, next_emit, static_cast<size_t>(ip_end - next_emit));
  return op;
}

// Each kind is its own function in each build: one body holding them all
// would be slower to compile well.
struct PortableBuild {
  template <class Kind, int kBits>
  [[gnu::noinline]] static uint8_t* run(const uint8_t* input, size_t n, uint8_t* op, HashTable& table) {
    return compress_block_with<Kind, kBits>(input, n, op, table);
  }
};
#if defined(__x86_64__)
struct Bmi2Build {
  template <class Kind, int kBits>
  [[gnu::noinline]] __attribute__((target("bmi,bmi2"))) static uint8_t* run(const uint8_t* input, size_t n,
                                                                             uint8_t* op, HashTable& table) {
    return compress_block_with<Kind, kBits>(input, n, op, table);
  }
};
#endif

// Picks the kind of table, whether its size is the fixed largest, and on
// large inputs the stride for the kind of data (the look costs a block of
// incompressible data a few percent, a large input nothing).
template <class Build>
uint8_t* compress_block_any(const uint8_t* input, size_t n, uint8_t* op, HashTable& table) {
  if (n > kSmallInputLimit) {
    return looks_binary(input, n) ? Build::template run<LargeInput<true>, kMaxHashBits>(input, n, op, table)
                                  : Build::template run<LargeInput<false>, kMaxHashBits>(input, n, op, table);
  }
  if (n > kShortInputLimit) return Build::template run<SmallInput, kMaxHashBits>(input, n, op, table);
  return hash_bits_for(n) == kMaxHashBits ? Build::template run<ShortInput, kMaxHashBits>(input, n, op, table)
                                          : Build::template run<ShortInput, 0>(input, n, op, table);
}

}  // namespace

uint8_t* compress_block_portable(const uint8_t* input, size_t n, uint8_t* op, HashTable& table) {
  return compress_block_any<PortableBuild>(input, n, op, table);
}

#if defined(__x86_64__)
uint8_t* compress_block_bmi2(const uint8_t* input, size_t n, uint8_t* op, HashTable& table) {
  return compress_block_any<Bmi2Build>(input, n, op, table);
}
#endif

}  // namespace snapframe::codec::detail
