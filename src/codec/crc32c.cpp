#include "codec/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "codec/cpu_features.h"
#include "codec/raw_unaligned.h"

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

uint32_t update_portable(uint32_t reg, const uint8_t* p, size_t n) {
  while (n >= 8) {
    uint32_t lo = reg ^ detail::load32(p);
    uint32_t hi = detail::load32(p + 4);
    reg = kSlicing[7][lo & 0xFF] ^ kSlicing[6][(lo >> 8) & 0xFF] ^
          kSlicing[5][(lo >> 16) & 0xFF] ^ kSlicing[4][lo >> 24] ^ kSlicing[3][hi & 0xFF] ^
          kSlicing[2][(hi >> 8) & 0xFF] ^ kSlicing[1][(hi >> 16) & 0xFF] ^ kSlicing[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) reg = (reg >> 8) ^ kSlicing[0][(reg ^ *p++) & 0xFF];
  return reg;
}

// The crc32 instruction: SSE4.2 on x86-64, the ARMv8 CRC32 extension on
// arm64. Each function using it carries the target attribute, so the rest
// of the build stays baseline and the path is taken only when detected.
#if defined(__x86_64__)
#define SNAPFRAME_HAS_CRC_INSTRUCTION 1
#define SNAPFRAME_CRC_TARGET __attribute__((target("sse4.2")))
using CrcWord = uint64_t;  // the instruction's 64-bit form keeps the register in one
SNAPFRAME_CRC_TARGET inline CrcWord crc_u64(CrcWord reg, uint64_t v) { return _mm_crc32_u64(reg, v); }
SNAPFRAME_CRC_TARGET inline uint32_t crc_u8(uint32_t reg, uint8_t v) { return _mm_crc32_u8(reg, v); }
#elif defined(__aarch64__)
#define SNAPFRAME_HAS_CRC_INSTRUCTION 1
using CrcWord = uint32_t;
#if defined(__clang__)
#define SNAPFRAME_CRC_TARGET __attribute__((target("crc")))
SNAPFRAME_CRC_TARGET inline CrcWord crc_u64(CrcWord reg, uint64_t v) { return __builtin_arm_crc32cd(reg, v); }
SNAPFRAME_CRC_TARGET inline uint32_t crc_u8(uint32_t reg, uint8_t v) { return __builtin_arm_crc32cb(reg, v); }
#else
#define SNAPFRAME_CRC_TARGET __attribute__((target("+crc")))
SNAPFRAME_CRC_TARGET inline CrcWord crc_u64(CrcWord reg, uint64_t v) { return __builtin_aarch64_crc32cx(reg, v); }
SNAPFRAME_CRC_TARGET inline uint32_t crc_u8(uint32_t reg, uint8_t v) { return __builtin_aarch64_crc32cb(reg, v); }
#endif
#endif

#if defined(SNAPFRAME_HAS_CRC_INSTRUCTION)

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
SNAPFRAME_CRC_TARGET inline uint32_t three_lanes(uint32_t reg, const uint8_t* p, const ShiftTables& shift_by_lane) {
  CrcWord a = reg, b = 0, c = 0;
  for (size_t i = 0; i < kLane; i += 8) {
    a = crc_u64(a, load_u64(p + i));
    b = crc_u64(b, load_u64(p + kLane + i));
    c = crc_u64(c, load_u64(p + 2 * kLane + i));
  }
  uint32_t folded = shift(shift_by_lane, static_cast<uint32_t>(a)) ^ static_cast<uint32_t>(b);
  return shift(shift_by_lane, folded) ^ static_cast<uint32_t>(c);
}

SNAPFRAME_CRC_TARGET uint32_t update_crc_instruction(uint32_t reg, const uint8_t* p, size_t n) {
  while (n > 0 && (reinterpret_cast<uintptr_t>(p) & 7) != 0) {
    reg = crc_u8(reg, *p++);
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
  CrcWord wide = reg;
  while (n >= 8) {
    wide = crc_u64(wide, load_u64(p));
    p += 8;
    n -= 8;
  }
  reg = static_cast<uint32_t>(wide);
  while (n-- > 0) reg = crc_u8(reg, *p++);
  return reg;
}

#endif  // SNAPFRAME_HAS_CRC_INSTRUCTION

#if defined(__x86_64__)

// Carry-less multiply folding. A 16-byte chunk loaded little-endian holds a
// degree-127 polynomial with bit i as the coefficient of x^(127-i), the same
// reflected order as the CRC register. Folding replaces a chunk X by a
// 128-bit value congruent to X * x^F (mod P), which is then xored into the
// chunk F bits further on: the CRC of the message is unchanged, since it only
// depends on the message modulo P.
//
// Split X = H * x^64 + L, with H the low quadword (degrees 127..64) and L the
// high one (63..0). PCLMULQDQ of two reflected quadwords A and B yields a
// register whose 128-bit reflected reading is x * A * B (the product has
// degree at most 126, one short of the register's top). So the low quadword
// of the constant must be congruent to x^(63+F) and the high one to x^(F-1).
// Taking x^(F+31) mod P and x^(F-33) mod P, 32 bits each in the register's
// reflected form, and placing them in the low 32 bits of the quadword
// multiplies them by x^32, which gives exactly those exponents.
//
// The final 128-bit value is reduced by feeding its 16 bytes to the crc32
// instruction from a zero register: that computes X * x^32 mod P, the raw
// register of a message made of X, and the remaining bytes continue from it.
// The starting register is brought in by xoring it into the first 4 bytes,
// which is what the register means: reg * x^(8n) added to the message.

// x^k mod P in the register's reflected form, by squaring.
constexpr uint32_t x_pow_mod(size_t k) {
  uint32_t result = 0x80000000u;  // x^0
  uint32_t square = 0x40000000u;  // x^1, x^2, x^4, ...
  for (; k > 0; k >>= 1) {
    if (k & 1) result = multiply_mod(result, square);
    square = multiply_mod(square, square);
  }
  return result;
}
static_assert(x_pow_mod(31) == 1u, "x^31 is bit 0");
static_assert(x_pow_mod(32) == kPolynomial, "x^32 reduces to the polynomial's low terms");

struct FoldConstant {
  uint64_t low, high;  // multiply the low and the high quadword
};

constexpr FoldConstant fold_by_bytes(size_t bytes) {
  return {x_pow_mod(8 * bytes + 31), x_pow_mod(8 * bytes - 33)};
}

constexpr FoldConstant kFold16 = fold_by_bytes(16);
constexpr FoldConstant kFold32 = fold_by_bytes(32);
constexpr FoldConstant kFold48 = fold_by_bytes(48);
constexpr FoldConstant kFold64 = fold_by_bytes(64);
constexpr FoldConstant kFold128 = fold_by_bytes(128);
constexpr FoldConstant kFold192 = fold_by_bytes(192);

#define SNAPFRAME_CLMUL_TARGET __attribute__((target("pclmul,sse4.2")))

SNAPFRAME_CLMUL_TARGET inline __m128i load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

SNAPFRAME_CLMUL_TARGET inline __m128i constant128(FoldConstant k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

SNAPFRAME_CLMUL_TARGET inline __m128i fold128(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

SNAPFRAME_CLMUL_TARGET inline uint32_t reduce128(__m128i x) {
  const uint64_t reg = _mm_crc32_u64(0, static_cast<uint64_t>(_mm_cvtsi128_si64(x)));
  return static_cast<uint32_t>(_mm_crc32_u64(reg, static_cast<uint64_t>(_mm_extract_epi64(x, 1))));
}

// Reduces x, then runs the crc32 path over the bytes that follow it.
SNAPFRAME_CLMUL_TARGET uint32_t finish128(__m128i x, const uint8_t* p, size_t n) {
  const __m128i fold16 = constant128(kFold16);
  while (n >= 16) {
    x = _mm_xor_si128(fold128(x, fold16), load128(p));
    p += 16;
    n -= 16;
  }
  return update_crc_instruction(reduce128(x), p, n);
}

// Folding over 512-bit registers: four of them, sixteen 128-bit lanes. (Over
// 128-bit registers alone it measured no faster than three crc32 chains on
// the AMD cores here, which issue PCLMULQDQ only every other cycle.)
constexpr size_t kVpclmulRegs = 4;
constexpr size_t kVpclmulBlock = 64 * kVpclmulRegs;
constexpr FoldConstant kFoldVpclmulBlock = fold_by_bytes(kVpclmulBlock);

#define SNAPFRAME_VPCLMUL_TARGET \
  __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.2")))

SNAPFRAME_VPCLMUL_TARGET inline __m512i load512(const uint8_t* p) { return _mm512_loadu_si512(p); }

SNAPFRAME_VPCLMUL_TARGET inline __m512i broadcast512(FoldConstant k) {
  const auto low = static_cast<long long>(k.low), high = static_cast<long long>(k.high);
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

// fold(x, k) ^ y in one ternary-logic step (0x96 is a three-way xor).
SNAPFRAME_VPCLMUL_TARGET inline __m512i fold512_xor(__m512i x, __m512i k, __m512i y) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00),
                                   _mm512_clmulepi64_epi128(x, k, 0x11), y, 0x96);
}

// Below this the set-up and the final reduction cost more than they save.
constexpr size_t kVpclmulMinBytes = 256;

SNAPFRAME_VPCLMUL_TARGET uint32_t update_vpclmul(uint32_t reg, const uint8_t* p, size_t n) {
  if (n < kVpclmulMinBytes) return update_crc_instruction(reg, p, n);
  __m512i r0 = _mm512_xor_si512(load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(reg))));
  __m512i r1 = load512(p + 64), r2 = load512(p + 128), r3 = load512(p + 192);
  p += kVpclmulBlock;
  n -= kVpclmulBlock;
  const __m512i fold_block = broadcast512(kFoldVpclmulBlock);
  while (n >= kVpclmulBlock) {
    r0 = fold512_xor(r0, fold_block, load512(p));
    r1 = fold512_xor(r1, fold_block, load512(p + 64));
    r2 = fold512_xor(r2, fold_block, load512(p + 128));
    r3 = fold512_xor(r3, fold_block, load512(p + 192));
    p += kVpclmulBlock;
    n -= kVpclmulBlock;
  }
  // Four registers into one: each moves forward to where r3 sits.
  __m512i x = fold512_xor(r0, broadcast512(kFold192), r3);
  x = fold512_xor(r1, broadcast512(kFold128), x);
  x = fold512_xor(r2, broadcast512(kFold64), x);
  const __m512i fold64 = broadcast512(kFold64);
  while (n >= 64) {
    x = fold512_xor(x, fold64, load512(p));
    p += 64;
    n -= 64;
  }
  // Four lanes into one: lane i moves forward by 16 * (3 - i) bytes; the top
  // lane gets a zero constant and is xored back in unchanged.
  const __m512i to_top = _mm512_set_epi64(0, 0, static_cast<long long>(kFold16.high),
                                          static_cast<long long>(kFold16.low),
                                          static_cast<long long>(kFold32.high),
                                          static_cast<long long>(kFold32.low),
                                          static_cast<long long>(kFold48.high),
                                          static_cast<long long>(kFold48.low));
  // (Through memory: g++ 12's lane-extract intrinsics trip -Wmaybe-uninitialized.)
  alignas(64) uint8_t lanes[64];
  _mm512_store_si512(lanes, fold512_xor(x, to_top, _mm512_maskz_mov_epi64(0xC0, x)));
  const __m128i low = _mm_xor_si128(load128(lanes), load128(lanes + 16));
  const __m128i high = _mm_xor_si128(load128(lanes + 32), load128(lanes + 48));
  const __m128i folded = _mm_xor_si128(low, high);
  // g++ adds no vzeroupper in a function that gets AVX from its target
  // attribute; dirty upper halves would slow every SSE instruction after it.
  _mm256_zeroupper();
  return finish128(folded, p, n);
}

#endif  // __x86_64__

using UpdateFn = uint32_t (*)(uint32_t, const uint8_t*, size_t);

UpdateFn choose_update() {
#if defined(__x86_64__)
  if (crc32c_vpclmul_available()) return update_vpclmul;
#endif
#if defined(SNAPFRAME_HAS_CRC_INSTRUCTION)
  if (crc32c_hardware_available()) return update_crc_instruction;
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
  const CpuFeatures& cpu = cpu_features();
  return cpu.sse42 || cpu.arm_crc32;
}

uint32_t crc32c_hardware(Bytes data) {
#if defined(SNAPFRAME_HAS_CRC_INSTRUCTION)
  return ~update_crc_instruction(~0u, data.data(), data.size());
#else
  return crc32c_portable(data);
#endif
}

bool crc32c_vpclmul_available() { return cpu_features().vpclmul; }

uint32_t crc32c_vpclmul(Bytes data) {
#if defined(__x86_64__)
  return ~update_vpclmul(~0u, data.data(), data.size());
#else
  return crc32c_portable(data);
#endif
}

}  // namespace snapframe::codec
