#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "codec/raw_compress_levels.h"
#include "codec/raw_emit.h"
#include "codec/raw_match.h"
#include "codec/raw_unaligned.h"

namespace snapframe::codec::detail {
namespace {

// Table sizes grow with the input up to these: the long table keeps more
// positions since its hits are worth more.
constexpr int kMaxLongBits = 17;
constexpr int kMaxShortBits = 14;
constexpr int kMinBits = 8;

// Probes stop this far before the end: a probe loads 8 bytes one past
// itself, and literals are read in 16-byte steps.
constexpr size_t kInputMargin = 20;

class BetterEncoder {
 public:
  BetterEncoder(const uint8_t* input, size_t n)
      : input_(input),
        end_(input + n),
        long_bits_(table_bits_for(n, kMinBits, kMaxLongBits)),
        short_bits_(table_bits_for(n, kMinBits, kMaxShortBits)) {}

  bool allocate() {
    const size_t entries = (size_t{1} << long_bits_) + (size_t{1} << short_bits_);
    tables_.reset(new (std::nothrow) uint32_t[entries]);
    if (!tables_) return false;
    std::memset(tables_.get(), 0, entries * sizeof(uint32_t));
    long_ = tables_.get();
    short_ = long_ + (size_t{1} << long_bits_);
    return true;
  }

  uint8_t* run(uint8_t* op);

 private:
  uint32_t pos(const uint8_t* p) const { return static_cast<uint32_t>(p - input_); }
  uint32_t& long_slot(uint64_t bytes) { return long_[hash_low<8>(bytes, 64 - long_bits_)]; }
  uint32_t& short_slot(uint64_t bytes) { return short_[hash_low<4>(bytes, 64 - short_bits_)]; }

  // Whether c (before p) starts a match worth a copy: 4 equal bytes, or 8
  // when the offset needs the five-byte form.
  static bool worth_copy(const uint8_t* c, const uint8_t* p) {
    if (load32(c) != load32(p)) return false;
    return p - c < 65536 || load64(c) == load64(p);
  }

  // Both tables learn the sequences at p.
  void insert(const uint8_t* p) {
    const uint64_t bytes = load64(p);
    long_slot(bytes) = pos(p);
    short_slot(bytes) = pos(p);
  }

  // After a copy over [start, end): both tables learn its second and last
  // positions, and the long table every other one between, so a later
  // repeat of any part of it is found.
  void index_match(const uint8_t* start, const uint8_t* end) {
    const uint8_t* a = start + 1;
    const uint8_t* b = end - 2;
    insert(a);
    insert(b);
    for (a += 1, b -= 1; a < b; a += 2, b -= 2) {
      long_slot(load64(a)) = pos(a);
      long_slot(load64(b)) = pos(b);
    }
  }

  const uint8_t* const input_;
  const uint8_t* const end_;
  const int long_bits_;
  const int short_bits_;
  std::unique_ptr<uint32_t[]> tables_;
  uint32_t* long_ = nullptr;
  uint32_t* short_ = nullptr;
};

uint8_t* BetterEncoder::run(uint8_t* op) {
  const size_t n = static_cast<size_t>(end_ - input_);
  const uint8_t* next_emit = input_;
  if (n > kInputMargin) {
    const uint8_t* const ip_limit = end_ - kInputMargin;
    const uint8_t* ip = input_ + 1;
    size_t last_offset = 0;
    for (;;) {
      // Search: the last offset, then the long table, then the short one
      // (and the long one a byte later, whose hit would be longer).
      const uint8_t* candidate;
      for (;;) {
        if (ip > ip_limit) goto emit_remainder;
        const uint64_t bytes = load64(ip);
        uint32_t& long_entry = long_slot(bytes);
        uint32_t& short_entry = short_slot(bytes);
        const uint8_t* const long_c = input_ + long_entry;
        const uint8_t* const short_c = input_ + short_entry;
        long_entry = short_entry = pos(ip);
        // A match that ended at one changed byte often goes on after it.
        if (last_offset != 0 && last_offset <= pos(ip + 1) && worth_copy(ip + 1 - last_offset, ip + 1)) {
          candidate = ip + 1 - last_offset;
          ip += 1;
          break;
        }
        if (long_c < ip && load64(long_c) == bytes) {
          candidate = long_c;
          break;
        }
        if (short_c < ip && worth_copy(short_c, ip)) {
          uint32_t& next_entry = long_slot(load64(ip + 1));
          const uint8_t* const next_c = input_ + next_entry;
          next_entry = pos(ip + 1);
          if (next_c < ip + 1 && load64(next_c) == load64(ip + 1)) {
            candidate = next_c;
            ip += 1;
          } else {
            candidate = short_c;
          }
          break;
        }
        ip += 1 + ((ip - next_emit) >> 7);
      }

      extend_backwards(ip, candidate, next_emit, input_);
      // As in the match finder, the literal ends within 2 bytes of ip_limit,
      // so its 16-byte steps stay inside input and output.
      if (ip > next_emit) op = emit_literal_in_steps(op, next_emit, static_cast<size_t>(ip - next_emit));
      const size_t offset = static_cast<size_t>(ip - candidate);
      const size_t len = 4 + match_length(candidate + 4, ip + 4, end_);
      op = emit_copy(op, offset, len);
      last_offset = offset;
      const uint8_t* const start = ip;
      ip += len;
      next_emit = ip;
      if (ip >= ip_limit) goto emit_remainder;
      index_match(start, ip);
    }
  }
emit_remainder:
  if (next_emit < end_) op = emit_literal(op, next_emit, static_cast<size_t>(end_ - next_emit));
  return op;
}

}  // namespace

uint8_t* compress_block_better(const uint8_t* input, size_t n, uint8_t* op) {
  BetterEncoder encoder(input, n);
  if (!encoder.allocate()) return nullptr;
  return encoder.run(op);
}

}  // namespace snapframe::codec::detail
