#pragma once
// What the processor (and the OS, for wide registers) offers, read once.
// The one place that asks the CPU or the OS; every fast path checks here.

namespace snapframe::codec {

struct CpuFeatures {
  // x86-64
  bool bmi2 = false;
  bool avx2 = false;
  bool sse42 = false;    // the crc32 instruction
  bool pclmul = false;   // with sse42
  bool vpclmul = false;  // 512-bit carry-less multiply, AVX-512 state saved by the OS
  // arm64
  bool arm_crc32 = false;  // the ARMv8 CRC32 instructions
};

// All false for the other architecture's fields.
const CpuFeatures& cpu_features();

}  // namespace snapframe::codec
