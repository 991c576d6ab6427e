#pragma once
// What the processor (and the OS, for wide registers) offers, read once.

namespace snapframe::codec {

struct CpuFeatures {
  bool bmi2 = false;
  bool avx2 = false;
};

// All false on processors other than x86-64.
const CpuFeatures& cpu_features();

}  // namespace snapframe::codec
