#pragma once
// CRC-32C (Castagnoli) and the masking of the Snappy framing format.

#include <cstddef>
#include <cstdint>

#include "codec/bytes.h"

namespace snapframe::codec {

// CRC-32C of `data` (initial value and final xor 0xFFFFFFFF), on the fastest
// path this processor has, chosen once at run time.
uint32_t crc32c(Bytes data);

// The framing format's mask: rotate right by 15, add 0xA282EAD8.
constexpr uint32_t mask_crc(uint32_t crc) {
  return ((crc >> 15) | (crc << 17)) + 0xA282EAD8u;
}

inline uint32_t masked_crc32c(Bytes data) { return mask_crc(crc32c(data)); }

// The individual paths, for tests and benchmarks. "Hardware" is the crc32
// instruction: SSE4.2 on x86-64, the ARMv8 CRC32 extension on arm64.
uint32_t crc32c_portable(Bytes data);
bool crc32c_hardware_available();
uint32_t crc32c_hardware(Bytes data);  // only when available

// Carry-less multiply folding over 512-bit registers (VPCLMULQDQ with
// AVX-512); short inputs go through the crc32 instruction. Call only when
// available.
bool crc32c_vpclmul_available();
uint32_t crc32c_vpclmul(Bytes data);

}  // namespace snapframe::codec
