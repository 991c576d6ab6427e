#include "codec/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace snapframe::codec {
namespace {

// Reflected Castagnoli polynomial. Everything below works on the raw CRC
// register; the 0xFFFFFFFF conditioning is applied only at the entry points.
constexpr uint32_t kPolynomial = 0x82F63B78u;

using Table = std::array<uint32_t, 256>;

// Slicing-by-8: table k gives the register after a byte followed by k zero
// bytes, so eight independent lookups advance the register by 8 bytes.
constexpr std::array<Table, 8> make_slicing_tables() {
  std::array<Table, 8> tables{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t reg = byte;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ kPolynomial : reg >> 1;
    tables[0][byte] = reg;
  }
  for (size_t k = 1; k < 8; ++k) {
    for (size_t byte = 0; byte < 256; ++byte) {
      uint32_t prev = tables[k - 1][byte];
      tables[k][byte] = (prev >> 8) ^ tables[0][prev & 0xFF];
    }
  }
  return tables;
}

constexpr std::array<Table, 8> kSlicing = make_slicing_tables();

inline uint32_t load_le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint32_t update_portable(uint32_t reg, const uint8_t* p, size_t n) {
  while (n >= 8) {
    uint32_t lo = reg ^ load_le32(p);
    uint32_t hi = load_le32(p + 4);
    reg = kSlicing[7][lo & 0xFF] ^ kSlicing[6][(lo >> 8) & 0xFF] ^
          kSlicing[5][(lo >> 16) & 0xFF] ^ kSlicing[4][lo >> 24] ^ kSlicing[3][hi & 0xFF] ^
          kSlicing[2][(hi >> 8) & 0xFF] ^ kSlicing[1][(hi >> 16) & 0xFF] ^ kSlicing[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) reg = (reg >> 8) ^ kSlicing[0][(reg ^ *p++) & 0xFF];
  return reg;
}

#if defined(__x86_64__)

// The hardware path runs three independent crc32 chains over three adjacent
// lanes (the instruction has a latency of three cycles but issues every
// cycle), then folds them together: register(A ++ B) = shift_|B|(register(A))
// ^ register_from_zero(B), where shift_n multiplies by x^(8n) modulo the
// polynomial. That multiplication is linear, so four byte-indexed tables per
// lane length do it.
constexpr size_t kLongLane = 8192;
constexpr size_t kShortLane = 256;

// a * b modulo the polynomial, both in reflected form (bit 31 is x^0).
constexpr uint32_t multiply_mod(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (int i = 0; i < 32; ++i) {
    if (a & (0x80000000u >> i)) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

struct ShiftTables {
  std::array<Table, 4> byte;
};

constexpr ShiftTables make_shift_tables(size_t lane_bytes) {
  // x^(8 * lane_bytes): x^0 pushed through that many zero bytes.
  uint32_t power = 0x80000000u;
  for (size_t i = 0; i < lane_bytes; ++i) power = (power >> 8) ^ kSlicing[0][power & 0xFF];
  ShiftTables tables{};
  for (size_t k = 0; k < 4; ++k) {
    for (uint32_t b = 0; b < 256; ++b) tables.byte[k][b] = multiply_mod(b << (8 * k), power);
  }
  return tables;
}

constexpr ShiftTables kShiftLong = make_shift_tables(kLongLane);
constexpr ShiftTables kShiftShort = make_shift_tables(kShortLane);

inline uint32_t shift(const ShiftTables& t, uint32_t reg) {
  return t.byte[0][reg & 0xFF] ^ t.byte[1][(reg >> 8) & 0xFF] ^ t.byte[2][(reg >> 16) & 0xFF] ^
         t.byte[3][reg >> 24];
}

inline uint64_t load_u64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <size_t kLane>
__attribute__((target("sse4.2"))) inline uint32_t three_lanes(uint32_t reg, const uint8_t* p,
                                                              const ShiftTables& shift_by_lane) {
  uint64_t a = reg, b = 0, c = 0;
  for (size_t i = 0; i < kLane; i += 8) {
    a = _mm_crc32_u64(a, load_u64(p + i));
    b = _mm_crc32_u64(b, load_u64(p + kLane + i));
    c = _mm_crc32_u64(c, load_u64(p + 2 * kLane + i));
  }
  uint32_t folded = shift(shift_by_lane, static_cast<uint32_t>(a)) ^ static_cast<uint32_t>(b);
  return shift(shift_by_lane, folded) ^ static_cast<uint32_t>(c);
}

__attribute__((target("sse4.2"))) uint32_t update_sse42(uint32_t reg, const uint8_t* p, size_t n) {
  while (n > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    reg = _mm_crc32_u8(reg, *p++);
    --n;
  }
  while (n >= 3 * kLongLane) {
    reg = three_lanes<kLongLane>(reg, p, kShiftLong);
    p += 3 * kLongLane;
    n -= 3 * kLongLane;
  }
  while (n >= 3 * kShortLane) {
    reg = three_lanes<kShortLane>(reg, p, kShiftShort);
    p += 3 * kShortLane;
    n -= 3 * kShortLane;
  }
  uint64_t wide = reg;
  while (n >= 8) {
    wide = _mm_crc32_u64(wide, load_u64(p));
    p += 8;
    n -= 8;
  }
  reg = static_cast<uint32_t>(wide);
  while (n-- > 0) reg = _mm_crc32_u8(reg, *p++);
  return reg;
}

bool detect_sse42() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.2");
}

#endif  // __x86_64__

using UpdateFn = uint32_t (*)(uint32_t, const uint8_t*, size_t);

UpdateFn choose_update() {
#if defined(__x86_64__)
  if (detect_sse42()) return update_sse42;
#endif
  return update_portable;
}

}  // namespace

uint32_t crc32c(Bytes data) {
  static const UpdateFn update = choose_update();
  return ~update(~0u, data.data(), data.size());
}

uint32_t crc32c_portable(Bytes data) { return ~update_portable(~0u, data.data(), data.size()); }

bool crc32c_hardware_available() {
#if defined(__x86_64__)
  static const bool available = detect_sse42();
  return available;
#else
  return false;
#endif
}

uint32_t crc32c_hardware(Bytes data) {
#if defined(__x86_64__)
  return ~update_sse42(~0u, data.data(), data.size());
#else
  return crc32c_portable(data);
#endif
}

}  // namespace snapframe::codec
