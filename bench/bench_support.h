#pragma once
// What the codec benchmarks share: timing rounds, the corpus, a sink the
// optimiser cannot drop.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace snapframe::bench {

using Clock = std::chrono::steady_clock;

inline constexpr int kRounds = 15;
inline constexpr double kRoundSeconds = 0.012;

inline volatile uint64_t g_sink_store;

// Keeps results alive so the optimiser cannot drop the work.
inline void keep(uint64_t v) { g_sink_store = g_sink_store + v; }

// Seconds per call of `fn`, averaged over calls repeated for about
// kRoundSeconds; callers keep the best of several such rounds.
inline double time_round(const std::function<void()>& fn) {
  int iters = 0;
  auto start = Clock::now();
  double elapsed = 0;
  do {
    fn();
    ++iters;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < kRoundSeconds);
  return elapsed / iters;
}

inline double mbps(size_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

struct File {
  std::string name;
  std::vector<uint8_t> data;
};

// The regular files of `dir`, sorted by name; empty (and a message) when
// there are none.
inline std::vector<File> load_files(const std::filesystem::path& dir) {
  std::vector<File> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files.push_back({entry.path().filename().string(),
                     std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.name < b.name; });
  if (files.empty()) std::fprintf(stderr, "no corpus files in %s\n", dir.c_str());
  return files;
}

}  // namespace snapframe::bench
