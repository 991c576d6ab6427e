#include "codec/cpu_features.h"

#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

namespace snapframe::codec {
namespace {

#if defined(__x86_64__)

unsigned read_xcr0() {
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}

// CPUID for the instructions, XGETBV for whether the OS saves the registers
// they use (the upper YMM halves; for AVX-512 also opmask and ZMM16-31) on
// context switches.
CpuFeatures detect() {
  CpuFeatures f;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
  f.sse42 = (ecx & bit_SSE4_2) != 0;
  f.pclmul = f.sse42 && (ecx & bit_PCLMUL) != 0;
  const bool osxsave = (ecx & bit_OSXSAVE) != 0;
  const bool avx = (ecx & bit_AVX) != 0;
  if (__get_cpuid_max(0, nullptr) < 7) return f;
  unsigned eax7 = 0, ebx7 = 0, ecx7 = 0, edx7 = 0;
  __cpuid_count(7, 0, eax7, ebx7, ecx7, edx7);
  f.bmi2 = (ebx7 & bit_BMI) != 0 && (ebx7 & bit_BMI2) != 0;
  if (!osxsave) return f;
  const unsigned xcr0 = read_xcr0();
  constexpr unsigned kYmmState = 0x6;   // SSE and AVX state
  constexpr unsigned kZmmState = 0xE6;  // and opmask, ZMM_Hi256, Hi16_ZMM
  f.avx2 = avx && (xcr0 & kYmmState) == kYmmState && (ebx7 & bit_AVX2) != 0;
  const bool avx512 = (ebx7 & bit_AVX512F) != 0 && (ebx7 & bit_AVX512VL) != 0;
  f.vpclmul = f.pclmul && (xcr0 & kZmmState) == kZmmState && avx512 && (ecx7 & bit_VPCLMULQDQ) != 0;
  return f;
}

#elif defined(__aarch64__)

CpuFeatures detect() {
  CpuFeatures f;
#if defined(__linux__)
  constexpr unsigned long kHwcapCrc32 = 1ul << 7;  // HWCAP_CRC32 of <asm/hwcap.h>
  f.arm_crc32 = (getauxval(AT_HWCAP) & kHwcapCrc32) != 0;
#elif defined(__APPLE__)
  f.arm_crc32 = true;  // every Apple arm64 core has them
#endif
  return f;
}

#else

CpuFeatures detect() { return {}; }

#endif

}  // namespace

const CpuFeatures& cpu_features() {
  static const CpuFeatures features = detect();
  return features;
}

}  // namespace snapframe::codec
