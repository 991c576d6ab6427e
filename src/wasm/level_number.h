#pragma once
// A compression level as JavaScript passes it: the level's own number
// (compress_level.h), checked by the caller; anything else is the default.

#include <cstdint>

#include "codec/compress_level.h"

namespace snapframe::wasm {

inline codec::CompressLevel level_from_number(int32_t number) {
  for (codec::CompressLevel level : codec::kCompressLevels) {
    if (static_cast<int32_t>(level) == number) return level;
  }
  return codec::CompressLevel::fast;
}

}  // namespace snapframe::wasm
