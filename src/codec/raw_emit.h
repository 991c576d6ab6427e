#pragma once
// Writers for the raw format's elements, used by the match finder.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/raw_unaligned.h"

namespace snapframe::codec::detail {

inline constexpr uint8_t kTagLiteral = 0;
inline constexpr uint8_t kTagCopy1 = 1;
inline constexpr uint8_t kTagCopy2 = 2;
inline constexpr uint8_t kTagCopy4 = 3;

// A literal's tag: len-1 in the tag below 61 bytes, else 60..63 in the tag
// and len-1 in the 1..4 little-endian bytes after it.
inline uint8_t* emit_literal_tag(uint8_t* op, size_t len) {
  const uint32_t n = static_cast<uint32_t>(len - 1);
  if (n < 60) {
    *op = static_cast<uint8_t>(n << 2);
    return op + 1;
  }
  const int count = n < (1u << 8) ? 1 : n < (1u << 16) ? 2 : n < (1u << 24) ? 3 : 4;
  op[0] = static_cast<uint8_t>((59 + count) << 2);
  // Four bytes stored, `count` kept: the caller's output has the room.
  store32(op + 1, n);
  return op + 1 + count;
}

// Any literal, copied exactly.
inline uint8_t* emit_literal(uint8_t* op, const uint8_t* literal, size_t len) {
  op = emit_literal_tag(op, len);
  std::memcpy(op, literal, len);
  return op + len;
}

// A literal whose short forms are copied in 16-byte steps. The caller
// guarantees that input and output may be touched up to 15 bytes past it.
inline uint8_t* emit_literal_in_steps(uint8_t* op, const uint8_t* literal, size_t len) {
  op = emit_literal_tag(op, len);
  if (len <= 64) {
    copy16(op, literal);
    for (size_t i = 16; i < len; i += 16) copy16(op + i, literal + i);
  } else {
    std::memcpy(op, literal, len);
  }
  return op + len;
}

// One copy element of 1..64 bytes: the two-byte form (1-byte offset) when
// length 4..11 and offset below 2048 allow it, the three-byte form below
// 65536, else the five-byte form. kFar false promises an offset below 65536.
template <bool kFar = true>
inline uint8_t* emit_copy_upto64(uint8_t* op, size_t offset, size_t len) {
  if (!kFar || offset < 65536) [[likely]] {
    if (len < 12 && offset < 2048) {
      op[0] = static_cast<uint8_t>(kTagCopy1 | ((len - 4) << 2) | ((offset >> 8) << 5));
      op[1] = static_cast<uint8_t>(offset);
      return op + 2;
    }
    op[0] = static_cast<uint8_t>(kTagCopy2 | ((len - 1) << 2));
    store16(op + 1, static_cast<uint16_t>(offset));
    return op + 3;
  }
  op[0] = static_cast<uint8_t>(kTagCopy4 | ((len - 1) << 2));
  store32(op + 1, static_cast<uint32_t>(offset));
  return op + 5;
}

// A copy of 4..64 bytes at an offset below 65536 in the shorter of its two
// forms, chosen without a branch: which one applies is as hard to predict as
// the length. The 2-byte form is the 3-byte one with 13 less in the tag and
// the offset's high bits moved from its last byte into the tag, one
// difference to take or not. Stores 4 bytes, of which 2 or 3 are kept: the
// caller's output has room past the copy.
inline uint8_t* emit_near_copy_upto64(uint8_t* op, size_t offset, size_t len) {
  const uint32_t o = static_cast<uint32_t>(offset);
  const uint32_t l = static_cast<uint32_t>(len);
  const uint32_t three = kTagCopy2 + ((l - 1) << 2) + (o << 8);
  const uint32_t two_byte = static_cast<uint32_t>(l < 12) & static_cast<uint32_t>(o < 2048);
  const uint32_t hi = o >> 8;
  store32(op, three - ((0u - two_byte) & (13 + (hi << 16) - (hi << 5))));
  return op + 3 - two_byte;
}

// A match of any length ≥ 4 as copies of at most 64 bytes. A tail below 4
// would lose the two-byte form, so a run of 65..67 is split as 60 + the rest.
template <bool kFar = true>
inline uint8_t* emit_copy(uint8_t* op, size_t offset, size_t len) {
  if (len <= 64) [[likely]] return emit_copy_upto64<kFar>(op, offset, len);
  while (len >= 68) {
    op = emit_copy_upto64<kFar>(op, offset, 64);
    len -= 64;
  }
  if (len > 64) {
    op = emit_copy_upto64<kFar>(op, offset, 60);
    len -= 60;
  }
  return emit_copy_upto64<kFar>(op, offset, len);
}

// The bytes emit_copy writes for a match, for encoders that weigh choices.
// kFar false promises an offset below 65536, as for emit_copy.
template <bool kFar = true>
constexpr size_t copy_cost(size_t offset, size_t len) {
  const size_t piece = !kFar || offset < 65536 ? 3 : 5;
  if (len <= 64) return offset < 2048 && len < 12 ? 2 : piece;
  // Whole pieces of 64, then a tail of 4..67 split as emit_copy splits it.
  const size_t wholes = (len - 4) / 64;
  const size_t tail = len - 64 * wholes;
  const size_t short_tail = offset < 2048 ? 2 : piece;  // a tail of 5..7 after 60, or one of 4..11
  const size_t tail_cost = tail > 64 ? piece + short_tail : tail < 12 ? short_tail : piece;
  return wholes * piece + tail_cost;
}

// The bytes a literal's tag takes (0 for no literal).
constexpr size_t literal_tag_cost(size_t len) {
  return len == 0 ? 0 : len <= 60 ? 1 : len <= 256 ? 2 : len <= 65536 ? 3 : len <= (size_t{1} << 24) ? 4 : 5;
}

}  // namespace snapframe::codec::detail
