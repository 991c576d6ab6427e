// The slowest level: every position's earlier occurrences are found in
// buckets of recent positions per hashed sequence, and each stretch of input is parsed into the sequence of
// literals and copies of least total size (a shortest path over positions,
// priced with the exact bytes each element takes).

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

// Positions are searched up to this far before the end: a search loads 8
// bytes at itself, literals are read in 16-byte steps.
constexpr size_t kInputMargin = 20;

// Each bucket keeps the newest positions of its hashed sequences (as many
// as the tuning below has ways), one bucket per four input bytes up to
// 2^kMaxBucketBits buckets.
constexpr int kBucketShift = 2;
constexpr int kMaxBucketBits = 15;

// What the search spends, by the kind of input: a table of these per slot
// width. Blocks of up to 64 KiB (every framed chunk) search deepest; whole
// inputs keep fewer ways of longer sequences (the near table finds the
// short copies), let the near table spare the bucket and take or jump
// matches sooner: about 1.17x the speed for 0.5 % of size. Deeper buckets
// and longer parses gain too little for their time.
template <class Slot>
struct Tuning {
  // Ways per bucket and the bytes of the sequence it is hashed by.
  static constexpr int kWays = 8;
  static constexpr int kHashBytes = 5;
  // A match this long is taken at once.
  static constexpr size_t kNiceLength = 64;
  // Positions inside a match this long are neither searched nor parsed,
  // only learnt: the parse jumps over them on the match, and a better match
  // starting inside it is rare (one running past its end is looked for at
  // its last byte).
  static constexpr size_t kSkipLength = 22;
  // Each parse covers this many positions.
  static constexpr size_t kSegment = 16384;
  // Bits of the near table at most, and whether a position whose 4 bytes
  // it does not hold skips the bucket: such a sequence has most likely not
  // occurred before (the near slot is the latest of its hash).
  static constexpr int kMaxNearBits = 16;
  static constexpr bool kNearGate = false;
};

template <>
struct Tuning<uint32_t> {
  static constexpr int kWays = 6;
  static constexpr int kHashBytes = 6;
  static constexpr size_t kNiceLength = 32;
  static constexpr size_t kSkipLength = 16;
  static constexpr size_t kSegment = 4096;
  static constexpr int kMaxNearBits = 17;
  static constexpr bool kNearGate = true;
};

// The last few positions of a jumped match are searched again.
constexpr size_t kResume = 2;

// Slots of a position are found this many positions early, so that its
// bucket is in cache by then.
constexpr size_t kAhead = 4;

// After a literal run this long the parse searches one position in
// kSparseStep: a run that long rarely ends in a match a sparse search misses.
constexpr uint32_t kSparseRun = 1024;
constexpr size_t kSparseStep = 8;

// The near table keeps the latest position of each 4-byte sequence, for
// the short near copies that the buckets of longer sequences miss (one slot
// per position up to 64 KiB, 128 Ki slots beyond).
constexpr int kMinBits = 8;

// Steps are made unreached this many ahead at a time.
constexpr size_t kReachRun = 64;

constexpr uint32_t kUnreached = UINT32_MAX;

// The cheapest known way to reach a position of the segment: its cost in
// output bytes, the element that ends there (len 0: a literal byte) and the
// length of the literal run it ends with.
struct Step {
  uint32_t cost;
  uint32_t len;
  uint32_t offset;
  uint32_t literal_run;
};

// What one more literal byte adds to its tag: a byte where the run starts
// and where it outgrows each length form.
constexpr uint32_t literal_tag_growth(uint32_t run) {
  if (run <= 61) [[likely]] return (run == 1) + (run == 61);
  return (run == 257) + (run == 65537) + (run == (1u << 24) + 1);
}

struct Candidate {
  uint32_t len;
  uint32_t offset;
};

template <class T>
std::unique_ptr<T[]> allocate(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// Slot holds a position in the buckets and the near table: 16 bits for
// inputs up to 64 KiB (every framed chunk), which halves those tables and
// their clearing.
template <class Slot>
class BestEncoder {
  // Offsets of 64 KiB and more, which need the 5-byte copy, only beyond.
  static constexpr bool kFar = sizeof(Slot) > 2;
  static constexpr int kWays = Tuning<Slot>::kWays;
  static constexpr size_t kNiceLength = Tuning<Slot>::kNiceLength;
  static constexpr size_t kSkipLength = Tuning<Slot>::kSkipLength;
  static constexpr size_t kSegment = Tuning<Slot>::kSegment;

 public:
  BestEncoder(const uint8_t* input, size_t n)
      : input_(input),
        end_(input + n),
        n_(n),
        bucket_bits_(table_bits_for(n >> kBucketShift, kMinBits, kMaxBucketBits)),
        near_bits_(table_bits_for(n, kMinBits, Tuning<Slot>::kMaxNearBits)) {}

  bool allocate_tables() {
    buckets_ = allocate<Slot>(size_t(kWays) << bucket_bits_);
    steps_ = allocate<Step>(std::min(kSegment, n_) + 1);
    near_ = allocate<Slot>(size_t{1} << near_bits_);
    if (!buckets_ || !steps_ || !near_) return false;
    // Empty slots hold position 0, which the compares judge like any other:
    // every way is probed without a test for emptiness, so the probes
    // unroll and their loads overlap (a third faster on 64 KiB blocks).
    // Position 0 is learnt before the parse and never searched, so no
    // candidate is the position itself.
    std::fill_n(near_.get(), size_t{1} << near_bits_, 0);
    std::fill_n(buckets_.get(), size_t(kWays) << bucket_bits_, 0);
    return true;
  }

  uint8_t* run(uint8_t* op);

 private:
  uint32_t pos(const uint8_t* p) const { return static_cast<uint32_t>(p - input_); }
  Slot* bucket(const uint8_t* p) const {
    return buckets_.get() + size_t{kWays} * hash_low<Tuning<Slot>::kHashBytes>(load64(p), 64 - bucket_bits_);
  }
  uint32_t near_hash(const uint8_t* p) const { return hash_low<4>(load32(p), 64 - near_bits_); }

  // Where p's sequences are kept in each table, hashed once for both the
  // search and the insertion.
  struct Slots {
    Slot* bucket;
    Slot* near;
  };
  Slots slots(const uint8_t* p) const {
    return {bucket(p), &near_[near_hash(p)]};
  }

  // The bucket keeps its newest kWays positions, newest first.
  void insert(const Slots& at, uint32_t position) {
    const Slot slot = static_cast<Slot>(position);
    for (int way = kWays - 1; way > 0; --way) at.bucket[way] = at.bucket[way - 1];
    at.bucket[0] = slot;
    *at.near = slot;
  }
  void insert(const uint8_t* p) { insert(slots(p), pos(p)); }

  // Earlier occurrences of p, nearest first, each longer than the one
  // before, from the near table and the first `ways` ways of its bucket;
  // returns how many. Lengths run up to the input's end.
  size_t find_matches(const uint8_t* p, const Slots& at, int ways, Candidate* out) const;

  // Parses [start, limit): writes the cheapest sequence of copies (and the
  // literals before them) that ends there, leaving the literal after the
  // last copy pending, and returns where the next segment starts. A match
  // of kNiceLength or more ends the segment early: it is taken whatever
  // follows, and may run past limit (up to the input's end).
  const uint8_t* parse_segment(const uint8_t* start, const uint8_t* limit, const uint8_t* search_end,
                               const uint8_t*& next_emit, uint8_t*& op);

  // A match that runs past the one of length len at start + k, starting
  // inside it where the parse no longer searches: found from where the
  // sequence at its last byte occurred before, measured backwards from
  // there. The lengths that end beyond len are priced from where it starts.
  void relax_across(const uint8_t* start, size_t k, size_t len, size_t span, const uint8_t* search_end);

  // Entries are made unreached only a little beyond where a step may reach
  // them, a run at a time: a segment that a long match ends early touches
  // little more than it used.
  void reach(size_t j, size_t span) {
    if (j <= frontier_) [[likely]] return;
    for (const size_t to = std::min(span, j + kReachRun); frontier_ < to; ++frontier_) {
      steps_[frontier_ + 1].cost = kUnreached;
    }
  }

  // Writes the path that reaches steps[path_end], following each step back
  // to where it started.
  void emit_path(const uint8_t* start, size_t path_end, const uint8_t*& next_emit, uint8_t*& op);

  const uint8_t* const input_;
  const uint8_t* const end_;
  const size_t n_;
  const int bucket_bits_;
  const int near_bits_;
  std::unique_ptr<Slot[]> buckets_;
  std::unique_ptr<Slot[]> near_;
  std::unique_ptr<Step[]> steps_;
  size_t frontier_ = 0;
};

template <class Slot>
size_t BestEncoder<Slot>::find_matches(const uint8_t* p, const Slots& at, int ways, Candidate* out) const {
  size_t count = 0;
  size_t best = 3;
  const size_t room = static_cast<size_t>(end_ - p);
  const uint32_t here = pos(p);
  const uint32_t first4 = load32(p);
  {
    const uint32_t c = *at.near;
    if (load32(input_ + c) == first4) {
      const size_t len = 4 + match_length(input_ + c + 4, p + 4, end_);
      best = len;
      out[count++] = {static_cast<uint32_t>(len), here - c};
      if (len >= kNiceLength || len >= room) return count;
    } else if (Tuning<Slot>::kNearGate) {
      return 0;
    }
  }
  const Slot* const b = at.bucket;
  for (int way = 0; way < ways; ++way) {
    const uint32_t c = b[way];
    const uint8_t* const cp = input_ + c;
    // The four bytes ending where a longer match would end decide most
    // candidates with one load.
    if (load32(cp + best - 3) == load32(p + best - 3) && load32(cp) == first4) {
      const size_t len = 4 + match_length(cp + 4, p + 4, end_);
      if (len > best) {
        best = len;
        out[count++] = {static_cast<uint32_t>(len), here - c};
        if (len >= kNiceLength || len >= room) return count;
      }
    }
  }
  return count;
}

template <class Slot>
const uint8_t* BestEncoder<Slot>::parse_segment(const uint8_t* start, const uint8_t* limit,
                                          const uint8_t* search_end, const uint8_t*& next_emit, uint8_t*& op) {
  const size_t span = static_cast<size_t>(limit - start);
  Step* const steps = steps_.get();
  steps[0] = {0, 0, 0, static_cast<uint32_t>(start - next_emit)};
  frontier_ = 0;

  Candidate found[kWays + 1];
  // Kept field by field: a copied struct went through the stack, and its
  // wide reload of narrow stores stalled every step.
  Slot* ahead_bucket[kAhead];
  Slot* ahead_near[kAhead];
  size_t ring_from = kAhead;
  for (size_t k = 0; k < span; ++k) {
    const uint8_t* const p = start + k;
    const Step here = steps[k];
    // One more literal byte, and the tag growing when the run crosses a
    // length form.
    const uint32_t run = here.literal_run + 1;
    const uint32_t literal_cost = here.cost + 1 + literal_tag_growth(run);
    reach(k + 2, span);
    if (literal_cost < steps[k + 1].cost) steps[k + 1] = {literal_cost, 0, 0, run};

    // The slots of a position are found kAhead positions early and its
    // bucket asked for then: the tables are larger than the cache.
    // Past a jump (below) the ring holds them again kAhead positions on.
    // Past a long literal run (data that does not compress) only every
    // kSparseStep-th position is searched, until a copy ends the run; all
    // are learnt, so that a repeat of the run is found.
    if (here.literal_run >= kSparseRun && k % kSparseStep != 0) {
      insert(p);
      ring_from = k + 1 + kAhead;
      continue;
    }
    const size_t ring = k % kAhead;
    const Slots at = k >= ring_from ? Slots{ahead_bucket[ring], ahead_near[ring]} : slots(p);
    if (p + kAhead < search_end) {
      const uint8_t* const q = p + kAhead;
      Slot* const later = bucket(q);
      Slot* const later_near = &near_[near_hash(q)];
      __builtin_prefetch(later);
      __builtin_prefetch(later_near);
      ahead_bucket[ring] = later;
      ahead_near[ring] = later_near;
    }
    // A copy from here costs no less than the same copy a byte shorter from
    // the next position, when that one is reached at no more cost: where
    // the next two are, the search is left to them (inside a copy, all but
    // its last two positions). Where only the next one is (a copy's last
    // byte), the bucket's copies mostly reappear a byte on, but the short
    // near copy starting there does not: only the near table is asked.
    const bool next_reached = k + 1 <= span && steps[k + 1].cost <= here.cost;
    if (next_reached && k + 2 <= span && steps[k + 2].cost <= here.cost) {
      insert(at, pos(p));
      continue;
    }
    const size_t count = find_matches(p, at, next_reached ? 0 : kWays, found);
    insert(at, pos(p));
    if (count == 0) continue;
    const Candidate longest = found[count - 1];
    if (longest.len >= kNiceLength) {
      emit_path(start, k, next_emit, op);
      if (p > next_emit) op = emit_literal_in_steps(op, next_emit, static_cast<size_t>(p - next_emit));
      op = emit_copy<kFar>(op, longest.offset, longest.len);
      next_emit = p + longest.len;
      // Its positions are still learnt, for later repeats of any part.
      for (const uint8_t* q = p + 1; q < std::min(next_emit, search_end); ++q) insert(q);
      return next_emit;
    }
    // Every length up to the longest, each from the nearest candidate that
    // reaches it (the candidates' lengths rise one by one): all are shorter
    // than kNiceLength, so each is one element.
    const size_t top = std::min<size_t>(longest.len, span - k);
    reach(k + top, span);
    for (size_t len = 4, i = 0; len <= top; ++len) {
      i += len > found[i].len;
      const uint32_t offset = found[i].offset;
      const uint32_t cost = here.cost + static_cast<uint32_t>(copy_cost<kFar>(offset, len));
      if (cost < steps[k + len].cost) steps[k + len] = {cost, static_cast<uint32_t>(len), offset, 0};
    }
    // Inside a long match the positions are only learnt: the parse jumps
    // to where searching resumes, which the match has reached. Not when the
    // stretch ends within the match's first few bytes: no copy reaches
    // there, and the parse must end on a position it reached.
    if (top >= kSkipLength) {
      const size_t to = std::min(k + longest.len - kResume, span);
      for (size_t q = k + 1; q < to; ++q) insert(start + q);
      relax_across(start, k, longest.len, span, search_end);
      k = to - 1;
      ring_from = to + kAhead;
    }
  }
  emit_path(start, span, next_emit, op);
  return limit;
}

template <class Slot>
void BestEncoder<Slot>::relax_across(const uint8_t* start, size_t k, size_t len, size_t span,
                               const uint8_t* search_end) {
  const size_t e = k + len - 1;
  const uint8_t* const ep = start + e;
  if (e >= span || ep >= search_end) return;
  const Slot* const b = bucket(ep);
  const uint32_t first4 = load32(ep);
  // The copy before it keeps 4 bytes at least.
  const size_t max_back = e - (k + 4);
  size_t reached = k + len;
  Step* const steps = steps_.get();
  for (int way = 0; way < kWays; ++way) {
    const uint32_t c = b[way];
    const uint8_t* const cp = input_ + c;
    if (load32(cp) != first4) continue;
    const size_t forward = 4 + match_length(cp + 4, ep + 4, end_);
    // Only one that runs further than those before is worth pricing.
    if (e + forward <= reached) continue;
    reached = e + forward;
    const size_t back_room = std::min<size_t>(max_back, c);
    size_t back = 0;
    while (back < back_room && cp[-1 - static_cast<ptrdiff_t>(back)] == ep[-1 - static_cast<ptrdiff_t>(back)]) ++back;
    const size_t q = e - back;
    const uint32_t offset = static_cast<uint32_t>(ep - cp);
    const size_t top = std::min(reached, span) - q;
    reach(q + top, span);
    const uint32_t base = steps[q].cost;
    for (size_t l = std::max<size_t>(4, k + len - q + 1); l <= top; ++l) {
      const uint32_t cost = base + static_cast<uint32_t>(copy_cost<kFar>(offset, l));
      if (cost < steps[q + l].cost) steps[q + l] = {cost, static_cast<uint32_t>(l), offset, 0};
    }
  }
}

template <class Slot>
void BestEncoder<Slot>::emit_path(const uint8_t* start, size_t path_end, const uint8_t*& next_emit, uint8_t*& op) {
  Step* const steps = steps_.get();
  // Backwards, each step's start learns where the path goes on from it
  // (in literal_run, which is read first). A run of literals is passed in
  // one step: its length is in the step that ends it.
  uint32_t run = steps[path_end].literal_run;
  for (size_t j = path_end; j > 0;) {
    const size_t i = steps[j].len != 0 ? j - steps[j].len : j > run ? j - run : 0;
    run = steps[i].literal_run;
    steps[i].literal_run = static_cast<uint32_t>(j);
    j = i;
  }
  for (size_t i = 0; i < path_end;) {
    const size_t j = steps[i].literal_run;
    const Step& step = steps[j];
    if (step.len != 0) {
      const uint8_t* const p = start + i;
      // Copies start before the search end, so the literal's 16-byte steps
      // stay inside the input; the output has the slack (see raw_compress_block).
      if (p > next_emit) op = emit_literal_in_steps(op, next_emit, static_cast<size_t>(p - next_emit));
      op = emit_copy<kFar>(op, step.offset, step.len);
      next_emit = start + j;
    }
    i = j;
  }
}

template <class Slot>
uint8_t* BestEncoder<Slot>::run(uint8_t* op) {
  const size_t n = static_cast<size_t>(end_ - input_);
  const uint8_t* next_emit = input_;
  if (n > kInputMargin) {
    const uint8_t* const search_end = end_ - kInputMargin;
    // The first byte is a literal whatever follows.
    insert(input_);
    for (const uint8_t* p = input_ + 1; p < search_end;) {
      const uint8_t* const limit = std::min(search_end, p + std::min<size_t>(kSegment, search_end - p));
      p = parse_segment(p, limit, search_end, next_emit, op);
    }
  }
  if (next_emit < end_) op = emit_literal(op, next_emit, static_cast<size_t>(end_ - next_emit));
  return op;
}

// Each width is a function of its own: compiled into one body, a change to
// either moved the other's speed.
template <class Slot>
[[gnu::noinline]] uint8_t* compress_with(const uint8_t* input, size_t n, uint8_t* op) {
  BestEncoder<Slot> encoder(input, n);
  if (!encoder.allocate_tables()) return nullptr;
  return encoder.run(op);
}

}  // namespace

uint8_t* compress_block_best(const uint8_t* input, size_t n, uint8_t* op) {
  return n <= 65536 ? compress_with<uint16_t>(input, n, op) : compress_with<uint32_t>(input, n, op);
}

}  // namespace snapframe::codec::detail
