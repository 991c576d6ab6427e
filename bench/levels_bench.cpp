// The compression levels beside s2's Snappy-compatible encoders (Go,
// EncodeSnappyBetter and EncodeSnappyBest, run as bench/go/s2_levels.go in
// the same run): size and speed over the corpus, whole files and 64 KiB
// blocks (as framed chunks are), and how fast each level's blocks decode,
// with our decoder and with the reference codec's.
//   build/levels_bench [corpus_dir] [turns]
// Figures are sums over the files of each file's best round; rounds of the
// levels alternate, and ours and s2's take turns, twice unless told more
// (the best is kept): on a machine whose speed comes and goes, more turns
// give each side more chances at a quiet moment.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "codec/compress_level.h"
#include "codec/raw_compress.h"
#include "codec/raw_decompress.h"

#ifdef SNAPFRAME_HAVE_LIBSNAPPY
#include <snappy.h>
#endif

namespace {

using namespace snapframe::codec;
using namespace snapframe::bench;

constexpr size_t kBlock = 64 * 1024;
constexpr int kLevelRounds = 7;

// One file cut into pieces (one piece, or 64 KiB blocks) and each piece's
// compressed block at one level.
struct Cut {
  std::vector<std::pair<const uint8_t*, size_t>> pieces;
  std::vector<std::vector<uint8_t>> blocks;
};

Cut cut_file(const File& f, size_t step, CompressLevel level) {
  Cut cut;
  for (size_t at = 0; at < f.data.size(); at += step) {
    const size_t n = std::min(step, f.data.size() - at);
    cut.pieces.emplace_back(f.data.data() + at, n);
    auto block = compress_to_buffer(Bytes(f.data.data() + at, n), level);
    cut.blocks.emplace_back(block->data(), block->data() + block->size());
  }
  return cut;
}

struct Figures {
  size_t input = 0, output = 0;
  double compress = 0, decode = 0, ref_decode = 0;
};

// Ours at every level, for one cut of every file.
std::map<CompressLevel, Figures> measure_levels(const std::vector<File>& files, size_t step) {
  std::map<CompressLevel, Figures> figures;
  std::vector<uint8_t> out;
  for (const File& f : files) {
    const size_t piece_max = std::min(step, f.data.size());
    out.resize(std::max(out.size(), max_compressed_length(piece_max)));
    std::vector<uint8_t> decoded(piece_max + 1);
    std::map<CompressLevel, Cut> cuts;
    std::map<CompressLevel, double> best_c, best_d, best_ref;
    for (CompressLevel level : kCompressLevels) {
      cuts[level] = cut_file(f, step, level);
      best_c[level] = best_d[level] = best_ref[level] = 1e9;
    }
    for (int r = 0; r < kLevelRounds; ++r) {
      for (CompressLevel level : kCompressLevels) {
        const Cut& cut = cuts[level];
        best_c[level] = std::min(best_c[level], time_round([&] {
          for (const auto& [p, n] : cut.pieces) keep(*compress_raw(Bytes(p, n), out.data(), out.size(), level));
        }));
        best_d[level] = std::min(best_d[level], time_round([&] {
          for (const auto& block : cut.blocks) {
            keep(*decompress_raw(Bytes(block.data(), block.size()), decoded.data(), decoded.size()));
          }
        }));
#ifdef SNAPFRAME_HAVE_LIBSNAPPY
        best_ref[level] = std::min(best_ref[level], time_round([&] {
          for (const auto& block : cut.blocks) {
            keep(snappy::RawUncompress(reinterpret_cast<const char*>(block.data()), block.size(),
                                       reinterpret_cast<char*>(decoded.data())));
          }
        }));
#endif
      }
    }
    for (CompressLevel level : kCompressLevels) {
      Figures& fig = figures[level];
      fig.input += f.data.size();
      for (const auto& block : cuts[level].blocks) fig.output += block.size();
      fig.compress += best_c[level];
      fig.decode += best_d[level];
      fig.ref_decode += best_ref[level];
    }
  }
  return figures;
}

// Folds a later measurement into `best`, keeping the faster times.
void keep_best(std::map<CompressLevel, Figures>& best, const std::map<CompressLevel, Figures>& later) {
  for (const auto& [level, fig] : later) {
    auto [it, fresh] = best.try_emplace(level, fig);
    if (fresh) continue;
    it->second.compress = std::min(it->second.compress, fig.compress);
    it->second.decode = std::min(it->second.decode, fig.decode);
    it->second.ref_decode = std::min(it->second.ref_decode, fig.ref_decode);
  }
}

// s2's figures by "better whole", "best 64k", ...: the program's best over
// all its runs. Empty when it is not built.
using S2Figures = std::map<std::string, Figures>;

void run_s2(const std::string& dir, S2Figures& figures) {
#ifdef SNAPFRAME_S2_LEVELS
  const std::string command = std::string(SNAPFRAME_S2_LEVELS) + " '" + dir + "' 5";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return;
  char name[16], cut[16];
  size_t input = 0, output = 0;
  double seconds = 0;
  while (std::fscanf(pipe, "%15s %15s %zu %zu %lf", name, cut, &input, &output, &seconds) == 5) {
    const std::string key = std::string(name) + " " + cut;
    auto [it, fresh] = figures.try_emplace(key, Figures{input, output, seconds, 0, 0});
    if (!fresh) it->second.compress = std::min(it->second.compress, seconds);
  }
  pclose(pipe);
#else
  (void)dir;
  (void)figures;
#endif
}

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

void print_cut(const char* cut_name, const char* s2_cut, const std::map<CompressLevel, Figures>& ours,
               const S2Figures& s2) {
  const Figures& fast = ours.at(CompressLevel::fast);
  for (CompressLevel level : kCompressLevels) {
    const Figures& f = ours.at(level);
    const std::string name(compress_level_name(level));
    const auto theirs = s2.find(name + " " + s2_cut);
    std::printf("%-6s %-5s | %6.4f", name.c_str(), cut_name, ratio(f.output, f.input));
    if (theirs != s2.end()) {
      const Figures& t = theirs->second;
      std::printf(" %6.4f %5.3f", ratio(t.output, t.input), ratio(f.output, t.output));
    } else {
      std::printf(" %6s %5s", "-", "-");
    }
    std::printf(" | %6.0f", mbps(f.input, f.compress));
    if (theirs != s2.end()) {
      const Figures& t = theirs->second;
      std::printf(" %6.0f %5.2f", mbps(t.input, t.compress), ratio(t.compress, f.compress));
    } else {
      std::printf(" %6s %5s", "-", "-");
    }
    std::printf(" | %6.0f %5.2f | %6.0f %5.2f\n", mbps(f.input, f.decode), ratio(fast.decode, f.decode),
                mbps(f.input, f.ref_decode), ratio(fast.ref_decode, f.ref_decode));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : SNAPFRAME_CORPUS_DIR;
  const int turns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  const std::vector<File> files = load_files(dir);
  if (files.empty()) return 1;
#ifndef SNAPFRAME_S2_LEVELS
  std::printf("(built without Go and s2's sources: the s2 columns read -)\n");
#endif
#ifndef SNAPFRAME_HAVE_LIBSNAPPY
  std::printf("(built without the reference codec: its decode column reads 0)\n");
#endif
  // Ours and s2's take turns, and each keeps its best: a busy moment of the
  // machine then hits both alike.
  S2Figures s2;
  std::map<CompressLevel, Figures> whole, blocks;
  for (int turn = 0; turn < turns; ++turn) {
    run_s2(dir, s2);
    keep_best(whole, measure_levels(files, SIZE_MAX));
    keep_best(blocks, measure_levels(files, kBlock));
  }

  std::printf("%-12s | %-19s | %-19s | %-12s | %-12s\n", "", "size / input", "compress MB/s", "decode ours",
              "decode ref");
  std::printf("%-6s %-5s | %6s %6s %5s | %6s %6s %5s | %6s %5s | %6s %5s\n", "level", "cut", "ours", "s2", "x",
              "ours", "s2", "x", "MB/s", "x", "MB/s", "x");
  print_cut("whole", "whole", whole, s2);
  print_cut("64k", "64k", blocks, s2);
  std::printf("(size x = our bytes / s2's, below 1 means smaller; speed x = our speed / s2's, above 1 means\n"
              " faster; decode x = speed on this level's blocks / on the fast level's, by our decoder and by\n"
              " the reference codec's)\n");
  return 0;
}
