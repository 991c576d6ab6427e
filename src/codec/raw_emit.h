#pragma once
// Writers for the raw format's elements, used by the fragment encoder.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/raw_unaligned.h"

namespace snapframe::codec::detail {

inline constexpr uint8_t kTagLiteral = 0;
inline constexpr uint8_t kTagCopy1 = 1;
inline constexpr uint8_t kTagCopy2 = 2;

// Any literal: a tag holding len-1 (or 60..63 and 1..4 length bytes), then
// the bytes themselves.
inline uint8_t* emit_literal(uint8_t* op, const uint8_t* literal, size_t len) {
  uint32_t n = static_cast<uint32_t>(len - 1);
  if (n < 60) {
    *op++ = static_cast<uint8_t>(n << 2);
  } else {
    uint8_t* tag = op++;
    int count = 0;
    while (n > 0) {
      *op++ = static_cast<uint8_t>(n);
      n >>= 8;
      ++count;
    }
    *tag = static_cast<uint8_t>((59 + count) << 2);
  }
  std::memcpy(op, literal, len);
  return op + len;
}

// A literal copied in 16-byte steps. The caller guarantees that the input
// may be read up to 15 bytes past the literal and the output written that far.
inline uint8_t* emit_literal_in_steps(uint8_t* op, const uint8_t* literal, size_t len) {
  uint32_t n = static_cast<uint32_t>(len - 1);
  if (n < 60) {
    *op++ = static_cast<uint8_t>(n << 2);
  } else if (n < 256) {
    op[0] = 60 << 2;
    op[1] = static_cast<uint8_t>(n);
    op += 2;
  } else {
    // A fragment's literal is below 64 KiB: two length bytes.
    op[0] = 61 << 2;
    store16(op + 1, static_cast<uint16_t>(n));
    op += 3;
  }
  copy16(op, literal);
  for (size_t i = 16; i < len; i += 16) copy16(op + i, literal + i);
  return op + len;
}

// A copy of 4..64 bytes: the two-byte form of the 1-byte-offset copy when it
// fits, else the three-byte form with a 2-byte offset.
inline uint8_t* emit_copy_upto64(uint8_t* op, size_t offset, size_t len) {
  if (len < 12 && offset < 2048) {
    op[0] = static_cast<uint8_t>(kTagCopy1 | ((len - 4) << 2) | ((offset >> 8) << 5));
    op[1] = static_cast<uint8_t>(offset);
    return op + 2;
  }
  op[0] = static_cast<uint8_t>(kTagCopy2 | ((len - 1) << 2));
  store16(op + 1, static_cast<uint16_t>(offset));
  return op + 3;
}

// A match of any length ≥ 4 at an offset below 65536, as copies of at most
// 64 bytes. A tail below 4 cannot be coded, so a run of 65..67 is split as
// 60 + the rest.
inline uint8_t* emit_copy(uint8_t* op, size_t offset, size_t len) {
  if (len <= 64) [[likely]] return emit_copy_upto64(op, offset, len);
  while (len >= 68) {
    op[0] = static_cast<uint8_t>(kTagCopy2 | (63 << 2));
    store16(op + 1, static_cast<uint16_t>(offset));
    op += 3;
    len -= 64;
  }
  if (len > 64) {
    op[0] = static_cast<uint8_t>(kTagCopy2 | (59 << 2));
    store16(op + 1, static_cast<uint16_t>(offset));
    op += 3;
    len -= 60;
  }
  return emit_copy_upto64(op, offset, len);
}

}  // namespace snapframe::codec::detail
