// Raw codec throughput against the reference codec, per corpus file and in
// total, plus memcpy and CRC-32C for scale. One run, well under a minute:
//   build/codec_bench [corpus_dir]
// Each figure is the best of several timed rounds (rounds of ours and of the
// reference alternate, so drift hits both alike).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "codec/crc32c.h"
#include "codec/raw_compress.h"
#include "codec/raw_decompress.h"

#ifdef SNAPFRAME_HAVE_LIBSNAPPY
#include <snappy.h>
#endif

namespace {

using namespace snapframe::codec;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 15;
constexpr double kRoundSeconds = 0.012;

volatile uint64_t g_sink_store;

// Keeps results alive so the optimiser cannot drop the work.
void keep(uint64_t v) { g_sink_store = g_sink_store + v; }

// Seconds per call of `fn`, averaged over calls repeated for about
// kRoundSeconds; callers keep the best of several such rounds.
double time_round(const std::function<void()>& fn) {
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

struct File {
  std::string name;
  std::vector<uint8_t> data;
};

struct Row {
  double ours_c = 0, ref_c = 0, ours_d = 0, ref_d = 0, copy = 0;  // seconds per pass
  size_t ours_size = 0, ref_size = 0;
};

double mbps(size_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

Row measure(const File& f) {
  const size_t n = f.data.size();
  Row row;
  std::vector<uint8_t> block(max_compressed_length(n));
  std::vector<uint8_t> out(n + 1);
  auto ours = compress_raw(Bytes(f.data), block.data(), block.size());
  row.ours_size = ours ? *ours : 0;
  std::vector<uint8_t> our_block(block.begin(), block.begin() + row.ours_size);

  auto our_compress = [&] { keep(*compress_raw(Bytes(f.data), block.data(), block.size())); };
  auto our_decompress = [&] {
    keep(*decompress_raw(Bytes(our_block), out.data(), out.size()));
  };
  auto copy = [&] {
    std::memcpy(out.data(), f.data.data(), n);
    keep(out[n / 2]);
  };
#ifdef SNAPFRAME_HAVE_LIBSNAPPY
  std::vector<char> ref_block(snappy::MaxCompressedLength(n));
  size_t ref_size = 0;
  snappy::RawCompress(reinterpret_cast<const char*>(f.data.data()), n, ref_block.data(), &ref_size);
  row.ref_size = ref_size;
  auto ref_compress = [&] {
    size_t len;
    snappy::RawCompress(reinterpret_cast<const char*>(f.data.data()), n, ref_block.data(), &len);
    keep(len);
  };
  std::vector<char> ref_input(ref_block.begin(), ref_block.begin() + ref_size);
  auto ref_decompress = [&] {
    keep(snappy::RawUncompress(ref_input.data(), ref_input.size(), reinterpret_cast<char*>(out.data())));
  };
#endif
  row.ours_c = row.ref_c = row.ours_d = row.ref_d = row.copy = 1e9;
  for (int r = 0; r < kRounds; ++r) {
    row.ours_c = std::min(row.ours_c, time_round(our_compress));
    row.ours_d = std::min(row.ours_d, time_round(our_decompress));
#ifdef SNAPFRAME_HAVE_LIBSNAPPY
    row.ref_c = std::min(row.ref_c, time_round(ref_compress));
    row.ref_d = std::min(row.ref_d, time_round(ref_decompress));
#endif
    if (r < 3) row.copy = std::min(row.copy, time_round(copy));
  }
#ifndef SNAPFRAME_HAVE_LIBSNAPPY
  row.ref_c = row.ref_d = 0;
#endif
  return row;
}

void print_row(const char* name, size_t n, const Row& r) {
  std::printf("%-16s %9zu | %8.1f %8.1f %5.2f | %8.1f %8.1f %5.2f | %8.1f | %6.3f %6.3f %6.3f\n", name, n,
              mbps(n, r.ours_c), mbps(n, r.ref_c), r.ours_c > 0 ? r.ref_c / r.ours_c : 0,
              mbps(n, r.ours_d), mbps(n, r.ref_d), r.ours_d > 0 ? r.ref_d / r.ours_d : 0, mbps(n, r.copy),
              double(r.ours_size) / n, r.ref_size ? double(r.ref_size) / n : 0,
              r.ref_size ? double(r.ours_size) / r.ref_size : 0);
}

// Each CRC-32C path on a framing-sized block and on a large buffer, as MB/s
// and as a ratio to the crc32-instruction path measured alongside. Rounds of
// the paths alternate, as above.
void bench_crc() {
  struct Path {
    const char* name;
    uint32_t (*fn)(Bytes);
  };
  std::vector<Path> paths = {{"portable", crc32c_portable}};
  if (crc32c_hardware_available()) paths.push_back({"sse4.2", crc32c_hardware});
  if (crc32c_vpclmul_available()) paths.push_back({"vpclmul", crc32c_vpclmul});
  paths.push_back({"dispatch", crc32c});
  const size_t sizes[] = {64 * 1024, 1024 * 1024};
  std::vector<uint8_t> buf(sizes[1]);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 131 + (i >> 8));

  std::printf("crc32c MB/s      %10s %6s %10s %6s\n", "64 KiB", "x", "1 MiB", "x");
  std::vector<std::vector<double>> best(paths.size(), std::vector<double>(std::size(sizes), 1e9));
  for (int r = 0; r < kRounds; ++r) {
    for (size_t s = 0; s < std::size(sizes); ++s) {
      const Bytes data(buf.data(), sizes[s]);
      for (size_t i = 0; i < paths.size(); ++i) {
        best[i][s] = std::min(best[i][s], time_round([&] { keep(paths[i].fn(data)); }));
      }
    }
  }
  const size_t baseline = crc32c_hardware_available() ? 1 : 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::printf("  %-14s", paths[i].name);
    for (size_t s = 0; s < std::size(sizes); ++s) {
      std::printf(" %10.1f %6.2f", mbps(sizes[s], best[i][s]), best[i][s] > 0 ? best[baseline][s] / best[i][s] : 0);
    }
    std::printf("\n");
  }
  std::printf("(x = speed / %s path)\n", paths[baseline].name);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = argc > 1 ? argv[1] : SNAPFRAME_CORPUS_DIR;
  std::vector<File> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files.push_back({entry.path().filename().string(),
                     std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.name < b.name; });
  if (files.empty()) {
    std::fprintf(stderr, "no corpus files in %s\n", dir.c_str());
    return 1;
  }
#ifndef SNAPFRAME_HAVE_LIBSNAPPY
  std::printf("(built without the reference codec: its columns read 0)\n");
#endif
  std::printf("%-16s %9s | %-23s | %-23s | %8s | %-20s\n", "", "", "compress MB/s", "decompress MB/s",
              "memcpy", "compressed/input");
  std::printf("%-16s %9s | %8s %8s %5s | %8s %8s %5s | %8s | %6s %6s %6s\n", "file", "bytes", "ours", "ref",
              "x", "ours", "ref", "x", "MB/s", "ours", "ref", "o/r");
  Row total;
  size_t total_bytes = 0;
  for (const auto& f : files) {
    Row r = measure(f);
    print_row(f.name.c_str(), f.data.size(), r);
    total.ours_c += r.ours_c;
    total.ref_c += r.ref_c;
    total.ours_d += r.ours_d;
    total.ref_d += r.ref_d;
    total.copy += r.copy;
    total.ours_size += r.ours_size;
    total.ref_size += r.ref_size;
    total_bytes += f.data.size();
  }
  print_row("TOTAL", total_bytes, total);
  std::printf("(x = ours/ref speed: above 1 means we are faster; o/r = our size / ref size)\n\n");
  bench_crc();
  return 0;
}
