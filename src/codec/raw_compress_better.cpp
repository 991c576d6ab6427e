// The 'better' level: a long table of 6- or 7-byte sequences and a short
// one of 4-byte sequences. Where either has a hit, that candidate (the long
// one when both hit, unless it needs a 5-byte copy and the short one does
// not) and, unless it is long already or (above 64 KiB) from the long
// table, the long table's a byte later are weighed by the bytes each
// saves, and the better is taken. On inputs of at
// most 64 KiB a copy may also replace the copy before it, where it holds
// all of that one's bytes too (the tables keep one position per sequence,
// often not the one that goes on longest).
// Positions are 16-bit on inputs of at most 64 KiB, 32-bit above.

#include <algorithm>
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

// Table sizes grow with the input up to these. On inputs of at most 64 KiB
// the short table has a slot per position and the long one, whose hits are
// worth more, two, which costs them no speed. Above, larger tables find a
// little more but miss the cache. With the long table's hits taken at once
// (see run), a long table of 128 Ki entries and a short one of 32 Ki were
// the fastest for their ratio: the long one finds what the look a byte
// later found, the short one matters less.
constexpr int kMaxLongBits = 17;
constexpr int kMaxShortBits = 15;
constexpr int kMaxChunkShortBits = 16;
constexpr int kMinBits = 8;

// The long table's sequences: above 64 KiB, where a table slot serves many
// positions, 7 bytes keep fewer short-lived entries and find more; on
// chunks 6 finds more.
template <typename Entry>
constexpr int kLongHashBytes = sizeof(Entry) == 4 ? 7 : 6;

// Table bits for an input of n bytes, by the width of its entries.
template <typename Entry>
constexpr int long_bits_for(size_t n) {
  return sizeof(Entry) == 4 ? kMaxLongBits : table_bits_for(n, kMinBits, kMaxChunkShortBits) + 1;
}
template <typename Entry>
constexpr int short_bits_for(size_t n) {
  return sizeof(Entry) == 4 ? kMaxShortBits : table_bits_for(n, kMinBits, kMaxChunkShortBits);
}

// A hit this long is taken without looking a byte later: one there rarely
// saves more, and the look costs a hash and a match.
constexpr size_t kLongEnough = 12;

// Positions indexed after a copy's start and before its end, each.
constexpr int kIndexedEachEnd = 3;

// A copy of 4..64 bytes; the far form only above 64 KiB.
template <bool kFar>
inline uint8_t* emit_short_copy(uint8_t* op, size_t offset, size_t len) {
  if (kFar && offset >= 65536) return emit_copy_upto64<true>(op, offset, len);
  return emit_near_copy_upto64(op, offset, len);
}

// Inputs up to this size index their positions in 16 bits.
constexpr size_t kMaxShortInput = size_t{1} << 16;

// Probes stop this far before the end: a probe loads 8 bytes one past
// itself, and literals are read in 16-byte steps.
constexpr size_t kInputMargin = 20;

// Entry holds a position: 16 bits on inputs of at most 64 KiB (framed
// chunks), which halves the tables the probes read, else 32. Table bits
// given as kLongBits and kShortBits are constants in the hashing, which
// frees registers in the loop; 0 takes them from the input's size.
template <typename Entry, int kLongBits = 0, int kShortBits = 0>
class BetterEncoder {
 public:
  BetterEncoder(const uint8_t* input, size_t n)
      : input_(input),
        end_(input + n),
        long_bits_(kLongBits ? kLongBits : long_bits_for<Entry>(n)),
        short_bits_(kShortBits ? kShortBits : short_bits_for<Entry>(n)) {}

  bool allocate() {
    const size_t entries = (size_t{1} << long_bits_) + (size_t{1} << short_bits_);
    tables_.reset(new (std::nothrow) Entry[entries]);
    if (!tables_) return false;
    std::memset(tables_.get(), 0, entries * sizeof(Entry));
    slots_ = tables_.get();
    return true;
  }

  uint8_t* run(uint8_t* op);

 private:
  struct Match;
  bool replace_last_copy(const uint8_t*& ip, const uint8_t*& candidate, const uint8_t*& next_emit, uint8_t*& op,
                         const Match& best) const;

  // 16-bit positions are all within 64 KiB: no copy needs the 5-byte form.
  static constexpr bool kFar = sizeof(Entry) == 4;

  Entry pos(const uint8_t* p) const { return static_cast<Entry>(p - input_); }
  int long_bits() const { return kLongBits ? kLongBits : long_bits_; }
  int short_bits() const { return kShortBits ? kShortBits : short_bits_; }
  // The long table hashes 6 or 7 bytes, the short one 4; the short one
  // follows the long one, so that one register addresses both.
  Entry& long_slot(uint64_t bytes) { return slots_[hash_low<kLongHashBytes<Entry>>(bytes, 64 - long_bits())]; }
  Entry& short_slot(uint64_t bytes) {
    return slots_[(size_t{1} << long_bits()) + hash_low<4>(bytes, 64 - short_bits())];
  }

  // A match found at `at`, copied from `from`, with the bytes it saves over
  // literals (less one for each byte it starts after the first position).
  struct Match {
    const uint8_t* at = nullptr;
    const uint8_t* from = nullptr;
    size_t len = 0;
    ptrdiff_t gain = 0;
  };

  // The match from c at p, whose first 4 bytes are known to agree. p is at
  // most a byte past the probe limit, so the 8 bytes after those 4 are in
  // the input and most matches end there, measured without a bounds check.
  Match measure(const uint8_t* p, const uint8_t* c, const uint8_t* first) const {
    const uint64_t diff = load64(c + 4) ^ load64(p + 4);
    const size_t len = diff != 0 ? 4 + (static_cast<size_t>(__builtin_ctzll(diff)) >> 3)
                                 : 12 + match_length(c + 12, p + 12, end_);
    const ptrdiff_t gain = static_cast<ptrdiff_t>(len) - static_cast<ptrdiff_t>(copy_cost<kFar>(p - c, len)) - (p - first);
    return {p, c, len, gain};
  }

  // Keeps the match from c at p in `best` if it saves more. A branch, not
  // the conditional moves the compiler would pick (the empty asm keeps it
  // from them): on its guess the work that follows starts before the
  // candidate's bytes arrive, where moves would wait for them (5 % faster
  // on 64 KiB chunks).
  void consider(const uint8_t* p, const uint8_t* c, const uint8_t* first, Match& best) const {
    if (c >= p || load32(c) != load32(p)) return;
    const Match m = measure(p, c, first);
    if (m.gain > best.gain) {
      best = m;
      asm volatile("" ::: "memory");
    }
  }

  // The candidates of the probe at p, fetched while the current match is
  // written and indexed: the probe that follows would wait for them.
  void prefetch_probe(const uint8_t* p) {
    const uint64_t bytes = load64(p);
    __builtin_prefetch(input_ + long_slot(bytes));
    __builtin_prefetch(input_ + short_slot(bytes));
  }

  // Both tables learn the sequences at p.
  void insert(const uint8_t* p) {
    const uint64_t bytes = load64(p);
    long_slot(bytes) = pos(p);
    short_slot(bytes) = pos(p);
  }

  // After a copy over [start, end): both tables learn the kIndexedEachEnd
  // positions after its start and as many before its end, every position
  // of a short copy. The count is fixed, so that no loop's end is
  // mispredicted, and needs no clamping: a copy is at least 4 bytes long.
  // The inside of a long copy is left out, which also keeps the entries
  // that find nearer matches. The end's positions come last: a slot they
  // share with the start's keeps the nearer one. Above 64 KiB the long
  // table, whose hits are taken at once there, learns one position more.
  void index_match(const uint8_t* start, const uint8_t* end) {
    static_assert(kIndexedEachEnd < 4);
    for (int i = 1; i <= kIndexedEachEnd; ++i) insert(start + i);
    for (int i = 1; i <= kIndexedEachEnd; ++i) insert(end - i);
    if constexpr (kFar) {
      const uint8_t* const q = std::min(start + kIndexedEachEnd + 1, end - 1);
      long_slot(load64(q)) = pos(q);
    }
  }

  const uint8_t* const input_;
  const uint8_t* const end_;
  const int long_bits_;
  const int short_bits_;
  std::unique_ptr<Entry[]> tables_;
  Entry* slots_ = nullptr;  // the long table, then the short one

  // The last copy written (inputs of at most 64 KiB): where it starts in
  // the output, its offset and length.
  uint8_t* last_copy_op_ = nullptr;
  size_t last_offset_ = 0;
  size_t last_len_ = 0;
};

// The match at ip reached back to next_emit, where the last copy ends.
// Where it also holds all that copy's bytes, at less cost than the two, it
// starts where that copy did and is written in its place.
template <typename Entry, int kLongBits, int kShortBits>
bool BetterEncoder<Entry, kLongBits, kShortBits>::replace_last_copy(const uint8_t*& ip, const uint8_t*& candidate,
                                                                    const uint8_t*& next_emit, uint8_t*& op,
                                                                    const Match& best) const {
  const uint8_t* const last_start = next_emit - last_len_;
  const size_t back = static_cast<size_t>(ip - last_start);
  if (static_cast<size_t>(candidate - input_) < back || load32(last_start) != load32(candidate - back)) return false;
  if (match_length(candidate - back, last_start, ip) != back) return false;
  const size_t offset = static_cast<size_t>(ip - candidate);
  const size_t len = best.len + static_cast<size_t>(best.at - ip);
  if (copy_cost<kFar>(offset, len + back) >= copy_cost<kFar>(last_offset_, last_len_) + copy_cost<kFar>(offset, len)) {
    return false;
  }
  op = last_copy_op_;
  ip = next_emit = last_start;
  candidate -= back;
  return true;
}

template <typename Entry, int kLongBits, int kShortBits>
uint8_t* BetterEncoder<Entry, kLongBits, kShortBits>::run(uint8_t* op) {
  const size_t n = static_cast<size_t>(end_ - input_);
  const uint8_t* next_emit = input_;
  if (n > kInputMargin) {
    const uint8_t* const ip_limit = end_ - kInputMargin;
    const uint8_t* ip = input_ + 1;
    for (;;) {
      // Search: a position where the long or the short table has a 4-byte
      // hit.
      Match best;
      for (;;) {
        if (ip > ip_limit) goto emit_remainder;
        const uint64_t bytes = load64(ip);
        Entry& long_entry = long_slot(bytes);
        Entry& short_entry = short_slot(bytes);
        const uint8_t* const long_c = input_ + long_entry;
        const uint8_t* const short_c = input_ + short_entry;
        long_entry = short_entry = pos(ip);
        const uint32_t here = static_cast<uint32_t>(bytes);
        // A candidate at ip or past it is one the look a byte later put
        // there, when the search went on after a hit that saved nothing:
        // that happens only above 64 KiB, where copies may cost 5 bytes.
        const bool long_hit = load32(long_c) == here && (!kFar || long_c < ip);
        const bool short_hit = load32(short_c) == here && (!kFar || short_c < ip);
        if (long_hit || short_hit) {
          // The long table's entry a byte later is read before the first
          // match is measured, so that its load overlaps the measuring.
          Entry& next_entry = long_slot(bytes >> 8);
          const uint8_t* const next_c = input_ + next_entry;
          // The short table's hit counts only without a long one, or where
          // the long one needs a 5-byte copy and it does not: a copy from
          // it plus the next one most often costs less. A long hit a byte
          // later often beats either.
          best = Match();
          const bool only_long_far = kFar && ip - long_c > 65535 && ip - short_c <= 65535;
          const bool take_short = !long_hit || (short_hit && only_long_far);
          const Match first = measure(ip, take_short ? short_c : long_c, ip);
          // Without the 5-byte form a copy costs at most 3 bytes a 64-byte
          // piece: a first hit always saves some, and the tests the search
          // would otherwise make on it are left out.
          if (!kFar || first.gain > 0) best = first;
          if (first.len >= kLongEnough) break;
          // Above 64 KiB a hit of the long table is taken as it is: the
          // look's branches, which its outcome makes hard to predict, cost
          // about 4 % of the speed for the 0.35 % it saves there.
          if (kFar && !take_short && first.gain > 0) break;
          next_entry = pos(ip + 1);
          // A byte later costs that byte and its literal's tag where none
          // is pending.
          consider(ip + 1, next_c, ip - (ip == next_emit), best);
          if (!kFar || best.len != 0) break;
        }
        ip += 1 + ((ip - next_emit) >> 7);
      }
      if (best.at + best.len <= ip_limit) prefetch_probe(best.at + best.len);
      ip = best.at;
      const uint8_t* candidate = best.from;

      // Backwards over the pending literal; or over all of the copy before
      // where this match holds it too. (Taking only the last bytes of that
      // copy, where it then needs a shorter form, saved 0.2 % of size on
      // 64 KiB blocks for 4 % of the speed: its bookkeeping runs for every
      // copy.)
      extend_backwards(ip, candidate, next_emit, input_);
      if constexpr (!kFar) {
        if (ip == next_emit && last_len_ != 0) replace_last_copy(ip, candidate, next_emit, op, best);
      }
      // As in the match finder, the literal ends within 2 bytes of ip_limit,
      // so its 16-byte steps stay inside input and output.
      const size_t literal = static_cast<size_t>(ip - next_emit);
      if (literal <= 16) {
        // Most literals here are short, and a copy follows none every so
        // often: the tag and one 16-byte step are written regardless, and
        // kept only for a literal.
        *op = static_cast<uint8_t>((literal - 1) << 2);
        copy16(op + 1, next_emit);
        op += literal + (literal != 0);
      } else {
        op = emit_literal_in_steps(op, next_emit, literal);
      }
      const size_t offset = static_cast<size_t>(ip - candidate);
      const size_t len = best.len + static_cast<size_t>(best.at - ip);
      if constexpr (!kFar) {
        last_copy_op_ = op;
        last_offset_ = offset;
        last_len_ = len;
      }
      op = len <= 64 ? emit_short_copy<kFar>(op, offset, len) : emit_copy<kFar>(op, offset, len);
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

template <typename Entry, int kLongBits = 0, int kShortBits = 0>
uint8_t* encode(const uint8_t* input, size_t n, uint8_t* op) {
  BetterEncoder<Entry, kLongBits, kShortBits> encoder(input, n);
  if (!encoder.allocate()) return nullptr;
  return encoder.run(op);
}
}  // namespace

uint8_t* compress_block_better(const uint8_t* input, size_t n, uint8_t* op) {
  // The table sizes of the two common cases, whole inputs and 64 KiB
  // chunks, as constants.
  constexpr size_t kChunk = kMaxShortInput;
  constexpr int kChunkLong = long_bits_for<uint16_t>(kChunk);
  constexpr int kChunkShort = short_bits_for<uint16_t>(kChunk);
  static_assert(long_bits_for<uint16_t>(kChunk / 2 + 1) == kChunkLong &&
                short_bits_for<uint16_t>(kChunk / 2 + 1) == kChunkShort);
  if (n > kChunk) return encode<uint32_t, kMaxLongBits, kMaxShortBits>(input, n, op);
  if (n > kChunk / 2) return encode<uint16_t, kChunkLong, kChunkShort>(input, n, op);
  return encode<uint16_t>(input, n, op);
}

}  // namespace snapframe::codec::detail
