#pragma once
// The length preamble's varint: 7 bits a byte, low group first.

#include <cstdint>

namespace snapframe::codec::detail {

inline uint8_t* write_varint32(uint8_t* op, uint32_t v) {
  while (v >= 0x80) {
    *op++ = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  *op++ = static_cast<uint8_t>(v);
  return op;
}

}  // namespace snapframe::codec::detail
