#include "codec/cpu_features.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace snapframe::codec {
namespace {

CpuFeatures detect() {
  CpuFeatures f;
#if defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
  const bool osxsave = (ecx & bit_OSXSAVE) != 0;
  const bool avx = (ecx & bit_AVX) != 0;
  if (__get_cpuid_max(0, nullptr) < 7) return f;
  unsigned eax7 = 0, ebx7 = 0, ecx7 = 0, edx7 = 0;
  __cpuid_count(7, 0, eax7, ebx7, ecx7, edx7);
  f.bmi2 = (ebx7 & bit_BMI) != 0 && (ebx7 & bit_BMI2) != 0;
  // AVX registers are usable only when the OS saves their upper halves.
  if (avx && osxsave) {
    unsigned xcr0_low = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    constexpr unsigned kYmmState = 0x6;  // SSE and AVX state
    f.avx2 = (xcr0_low & kYmmState) == kYmmState && (ebx7 & bit_AVX2) != 0;
  }
#endif
  return f;
}

}  // namespace

const CpuFeatures& cpu_features() {
  static const CpuFeatures features = detect();
  return features;
}

}  // namespace snapframe::codec
