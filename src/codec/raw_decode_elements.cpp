#include "codec/raw_decode_elements.h"

#include <array>
#include <cstring>

#include "codec/raw_decompress.h"
#include "codec/raw_error_text.h"
#include "codec/raw_unaligned.h"

namespace snapframe::codec::detail {

uint64_t decode_allocation_size(uint32_t declared, uint64_t body_length) {
  uint64_t bound = max_decoded_length(body_length);
  return declared < bound ? declared : bound;
}

namespace {

// What a tag byte says, packed in 16 bits: bits 0-7 the length (literals up
// to 60 bytes and all copies), bits 8-10 the offset's high bits (1-byte-offset
// copies), bits 11-13 how many bytes follow the tag (offset bytes of a copy,
// length bytes of a long literal).
constexpr std::array<uint16_t, 256> make_tag_table() {
  std::array<uint16_t, 256> table{};
  for (unsigned tag = 0; tag < 256; ++tag) {
    unsigned upper = tag >> 2;
    unsigned len = 0, high = 0, extra = 0;
    switch (tag & 3) {
      case 0:
        if (upper < 60) {
          len = upper + 1;
        } else {
          extra = upper - 59;
        }
        break;
      case 1:
        len = 4 + (upper & 7);
        high = tag >> 5;
        extra = 1;
        break;
      case 2:
        len = upper + 1;
        extra = 2;
        break;
      default:
        len = upper + 1;
        extra = 4;
        break;
    }
    table[tag] = static_cast<uint16_t>(len | (high << 8) | (extra << 11));
  }
  return table;
}

constexpr std::array<uint16_t, 256> kTagTable = make_tag_table();
constexpr uint32_t kTrailerMask[5] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};

// The fast loop runs while this much input and output remain, so that no
// element it handles can reach an end: a tag, up to 4 trailer bytes, and
// literals read in 16-byte steps up to 64 bytes; writes go up to 71 bytes past
// the output position (a 64-byte copy stored 8 bytes at a time from its
// last start).
constexpr size_t kSrcSlop = 72;
constexpr size_t kDstSlop = 80;

// Multipliers that repeat the low `offset` bytes of a word across all 8.
constexpr uint64_t kPatternMultiplier[8] = {
    0, 0x0101010101010101ull, 0x0001000100010001ull, 0x0001000001000001ull,
    0x0000000100000001ull, 0x0000010000000001ull, 0x0001000000000001ull, 0x0100000000000001ull,
};
// The largest multiple of the offset that is at most 8: storing the same
// pattern word that many bytes further on keeps it in phase.
constexpr uint8_t kPatternStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};

// Copies `len` (1..64) bytes from `offset` (1..) bytes back, as if byte by
// byte. May write up to 71 bytes from op; reads only bytes before op + 8.
inline void copy_match(uint8_t* op, size_t offset, size_t len) {
  const uint8_t* from = op - offset;
  if (offset >= 16) {
    // Two 16-byte steps whatever the length: most copies fit, and the
    // second step reads only bytes the first has stored.
    copy16(op, from);
    copy16(op + 16, from + 16);
    for (size_t i = 32; i < len; i += 16) copy16(op + i, from + i);
  } else if (offset >= 8) {
    // Each 8-byte step reads only bytes already written.
    for (size_t i = 0; i < len; i += 8) copy8(op + i, from + i);
  } else {
    // A period below 8: build one word of the repeating pattern, then store
    // it at steps that keep it in phase.
    uint64_t mask = (uint64_t{1} << (8 * offset)) - 1;
    uint64_t pattern = (load64(from) & mask) * kPatternMultiplier[offset];
    const size_t step = kPatternStep[offset];
    for (size_t i = 0; i < len; i += step) store64(op + i, pattern);
  }
}

struct Cursor {
  const uint8_t* ip;
  size_t produced;
};

// One element with every check, near the ends of input or output. The
// checks and their numbers use `declared`; the capacity checks after them
// only guard the real buffer (see decode_elements).
inline bool decode_checked(Cursor& c, const uint8_t* ip_end, uint8_t* out, size_t capacity,
                           uint32_t declared, CodecError& error) {
  const uint8_t* ip = c.ip;
  const size_t produced = c.produced;
  const uint8_t tag = *ip++;
  const size_t src_left = static_cast<size_t>(ip_end - ip);
  const uint64_t dst_left = declared - produced;
  if ((tag & 3) == 0) {
    uint64_t len = (tag >> 2) + 1;
    size_t after_len = src_left;
    if (len > 60) {
      const size_t length_bytes = len - 60;
      if (src_left < length_bytes) {
        error = literal_error(length_bytes, src_left, dst_left);
        return false;
      }
      uint32_t value = 0;
      for (size_t i = 0; i < length_bytes; ++i) value |= uint32_t{ip[i]} << (8 * i);
      ip += length_bytes;
      after_len = src_left - length_bytes;
      len = uint64_t{value} + 1;
    }
    if (len > after_len || len > dst_left) {
      error = literal_error(len, after_len, dst_left);
      return false;
    }
    if (len > capacity - produced) {
      error = header_mismatch_error(declared, produced);
      return false;
    }
    std::memcpy(out + produced, ip, len);
    c.ip = ip + len;
    c.produced = produced + len;
    return true;
  }
  const uint32_t entry = kTagTable[tag];
  const size_t offset_bytes = entry >> 11;
  if (src_left < offset_bytes) {
    error = copy_read_error(offset_bytes, src_left);
    return false;
  }
  uint32_t trailer = 0;
  for (size_t i = 0; i < offset_bytes; ++i) trailer |= uint32_t{ip[i]} << (8 * i);
  const size_t offset = (entry & 0x700) + size_t{trailer};
  const size_t len = entry & 0xFF;
  if (offset == 0 || offset > produced) {
    error = offset_error(offset, produced);
    return false;
  }
  if (len > dst_left) {
    error = copy_write_error(len, dst_left);
    return false;
  }
  if (len > capacity - produced) {
    error = header_mismatch_error(declared, produced);
    return false;
  }
  uint8_t* op = out + produced;
  const uint8_t* from = op - offset;
  for (size_t i = 0; i < len; ++i) op[i] = from[i];
  c.ip = ip + offset_bytes;
  c.produced = produced + len;
  return true;
}

}  // namespace

// Why `capacity` never cuts a write short for a block that could succeed:
// every write first passes its check against `declared` and belongs to an
// element lying wholly inside `body`. Whole elements of a body prefix never
// produce more than max_decoded_length of that prefix (see there), so a
// write ends at most at max_decoded_length(body) and at most at `declared`,
// hence within `capacity`. An input that passes every check produces exactly
// `declared` bytes, which therefore fit. The capacity checks that follow the
// declared ones thus never fire; they stay so that no input, even one that
// reasoning missed, can write out of bounds. The fast loop needs no declared
// checks at all: it runs only while kDstSlop bytes of real capacity remain,
// and capacity ≤ declared.
CodecResult<void> decode_elements(Bytes body, uint8_t* out, size_t capacity, uint32_t declared) {
  const uint8_t* ip = body.data();
  const uint8_t* const ip_end = ip + body.size();
  uint8_t* op = out;
  uint8_t* const op_end = out + capacity;
  // The fast loop runs while ip < ip_fast and op < op_fast; for buffers
  // shorter than the slop these are their starts, and it never runs.
  const uint8_t* const ip_fast = body.size() > kSrcSlop ? ip_end - kSrcSlop + 1 : ip;
  uint8_t* const op_fast = capacity > kDstSlop ? op_end - kDstSlop + 1 : out;
  for (;;) {
    // Fast loop: no element can reach either end, so none is checked
    // against them; anything unusual (a long literal that does not fit, a
    // bad offset) leaves for the checked path at its tag.
    while (ip < ip_fast && op < op_fast) {
      const uint8_t tag = *ip;
      const uint32_t entry = kTagTable[tag];
      const uint32_t extra = entry >> 11;
      const size_t len = entry & 0xFF;
      if ((tag & 3) == 0) {
        if (extra == 0) {
          // Up to 60 bytes, moved in 16-byte steps; the slop covers the excess.
          copy16(op, ip + 1);
          copy16(op + 16, ip + 17);
          for (size_t i = 32; i < len; i += 16) copy16(op + i, ip + 1 + i);
          ip += 1 + len;
          op += len;
          continue;
        }
        const size_t long_len = size_t{load32(ip + 1) & kTrailerMask[extra]} + 1;
        const uint8_t* data = ip + 1 + extra;
        if (long_len > static_cast<size_t>(ip_end - data) || long_len > static_cast<size_t>(op_end - op)) break;
        std::memcpy(op, data, long_len);
        ip = data + long_len;
        op += long_len;
        continue;
      }
      const size_t offset = (entry & 0x700) + size_t{load32(ip + 1) & kTrailerMask[extra]};
      // Offset 0 wraps around to the largest value and fails here too.
      if (offset - 1 >= static_cast<size_t>(op - out)) break;
      copy_match(op, offset, len);
      ip += 1 + extra;
      op += len;
    }
    if (ip == ip_end) break;
    Cursor c{ip, static_cast<size_t>(op - out)};
    CodecError error;
    if (!decode_checked(c, ip_end, out, capacity, declared, error)) return unexpected(std::move(error));
    ip = c.ip;
    op = out + c.produced;
  }
  const size_t produced = static_cast<size_t>(op - out);
  if (produced != declared) return unexpected(header_mismatch_error(declared, produced));
  return {};
}

}  // namespace snapframe::codec::detail
