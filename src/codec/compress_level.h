#pragma once
// How hard the encoder looks for matches. Every level writes plain raw-format
// blocks that any Snappy decoder reads; the higher ones are smaller and
// slower to make, and decode about as fast.

#include <cstdint>
#include <optional>
#include <string_view>

namespace snapframe::codec {

// Small integers on purpose: other backends and the JavaScript surface pass
// them through as they are. 0 is the default.
enum class CompressLevel : uint8_t {
  fast = 0,    // greedy search of three (or four) hashed positions per step
  better = 1,  // two hash tables (long and short matches), lazy by one byte
  best = 2,    // buckets of recent positions and a cost-optimal parse
};

inline constexpr CompressLevel kCompressLevels[] = {CompressLevel::fast, CompressLevel::better,
                                                    CompressLevel::best};

// The name JavaScript uses for the level.
constexpr std::string_view compress_level_name(CompressLevel level) {
  switch (level) {
    case CompressLevel::fast: return "fast";
    case CompressLevel::better: return "better";
    case CompressLevel::best: return "best";
  }
  return "fast";
}

// The level a name stands for; nullopt for any other text.
constexpr std::optional<CompressLevel> compress_level_from_name(std::string_view name) {
  for (CompressLevel level : kCompressLevels) {
    if (compress_level_name(level) == name) return level;
  }
  return std::nullopt;
}

// The allowed names, for the text of an error about any other.
inline constexpr std::string_view kCompressLevelNames = "'fast', 'better' or 'best'";

}  // namespace snapframe::codec
