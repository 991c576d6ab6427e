#pragma once
// Unaligned little-endian loads and stores, for every word the raw and
// framing formats read or write. memcpy of a constant size compiles to one
// move and is the only portable way to read a misaligned word.

#include <cstdint>
#include <cstring>

namespace snapframe::codec::detail {

inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

inline void copy8(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 8); }

// One 16-byte move; through a temporary so that overlapping ranges behave as
// "load, then store".
inline void copy16(uint8_t* dst, const uint8_t* src) {
  uint8_t tmp[16];
  std::memcpy(tmp, src, 16);
  std::memcpy(dst, tmp, 16);
}

}  // namespace snapframe::codec::detail

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the raw format's words are read as native little-endian");
