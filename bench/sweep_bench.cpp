// The default level against the reference codec across input sizes (16 KiB,
// 64 KiB, 1 MiB, 16 MiB, 256 MiB), on the corpus and on binary data: a tar
// of this machine's libraries and headers, the kind of input a cache or a
// file store meets besides text.
//   build/sweep_bench [corpus_dir]
// Each size compresses consecutive pieces of that size (32 MiB of them, or
// one piece where that is more), alternating ours and the reference's
// rounds; figures are the best round. Inputs beyond the corpus's size
// repeat it, which whole-input matching profits from: the binary sample is
// the fair test there.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "codec/raw_compress.h"

#ifdef SNAPFRAME_HAVE_LIBSNAPPY
#include <snappy.h>
#endif

namespace {

using namespace snapframe::codec;
using namespace snapframe::bench;

constexpr size_t kKiB = 1024, kMiB = 1024 * 1024;
constexpr size_t kSizes[] = {16 * kKiB, 64 * kKiB, 1 * kMiB, 16 * kMiB, 256 * kMiB};
constexpr size_t kSampleBytes = 256 * kMiB;
constexpr size_t kSweepBytes = 32 * kMiB;

// The first kSampleBytes of a tar of the libraries and headers; the tar is
// cut short once it has enough.
std::vector<uint8_t> binary_sample() {
  std::vector<uint8_t> sample;
  FILE* pipe = popen("tar cf - -C / usr/lib/x86_64-linux-gnu usr/include 2>/dev/null", "r");
  if (!pipe) return sample;
  sample.resize(kSampleBytes);
  size_t got = 0;
  while (got < sample.size()) {
    const size_t n = std::fread(sample.data() + got, 1, sample.size() - got, pipe);
    if (n == 0) break;
    got += n;
  }
  pclose(pipe);
  sample.resize(got);
  return sample;
}

std::vector<uint8_t> repeated_corpus(const std::vector<File>& files) {
  std::vector<uint8_t> all;
  for (const File& f : files) all.insert(all.end(), f.data.begin(), f.data.end());
  std::vector<uint8_t> out;
  out.reserve(kSampleBytes);
  while (!all.empty() && out.size() < kSampleBytes) {
    out.insert(out.end(), all.begin(), all.begin() + std::min(all.size(), kSampleBytes - out.size()));
  }
  return out;
}

struct Pass {
  size_t bytes = 0, out = 0;
  double seconds = 1e9;
};

void sweep(const char* label, const std::vector<uint8_t>& sample) {
  std::vector<uint8_t> block(max_compressed_length(std::min(sample.size(), kSampleBytes)));
  for (size_t size : kSizes) {
    if (size > sample.size()) continue;
    const size_t total = std::max(size, std::min(kSweepBytes, sample.size()) / size * size);
    const int rounds = size >= 256 * kMiB ? 3 : 5;
    Pass ours, ref;
    for (int r = 0; r < rounds; ++r) {
      auto start = Clock::now();
      size_t out = 0;
      for (size_t at = 0; at < total; at += size) {
        out += *compress_raw(Bytes(sample.data() + at, size), block.data(), block.size());
      }
      ours.seconds = std::min(ours.seconds, std::chrono::duration<double>(Clock::now() - start).count());
      ours.bytes = total;
      ours.out = out;
#ifdef SNAPFRAME_HAVE_LIBSNAPPY
      start = Clock::now();
      out = 0;
      for (size_t at = 0; at < total; at += size) {
        size_t written = 0;
        snappy::RawCompress(reinterpret_cast<const char*>(sample.data() + at), size,
                            reinterpret_cast<char*>(block.data()), &written);
        out += written;
      }
      ref.seconds = std::min(ref.seconds, std::chrono::duration<double>(Clock::now() - start).count());
      ref.bytes = total;
      ref.out = out;
#endif
    }
    keep(ours.out + ref.out);
    const double ours_mbps = mbps(ours.bytes, ours.seconds), ref_mbps = mbps(ref.bytes, ref.seconds);
    std::printf("%-7s %8zu KiB | %6.0f %6.0f %5.2f | %6.4f %6.4f %5.3f\n", label, size / kKiB, ours_mbps, ref_mbps,
                ref_mbps > 0 ? ours_mbps / ref_mbps : 0, double(ours.out) / ours.bytes,
                ref.bytes ? double(ref.out) / ref.bytes : 0, ref.out ? double(ours.out) / ref.out : 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<File> files = load_files(argc > 1 ? argv[1] : SNAPFRAME_CORPUS_DIR);
  if (files.empty()) return 1;
#ifndef SNAPFRAME_HAVE_LIBSNAPPY
  std::printf("(built without the reference codec: its columns read 0)\n");
#endif
  std::printf("%-7s %12s | %-20s | %-20s\n", "", "", "compress MB/s", "size / input");
  std::printf("%-7s %12s | %6s %6s %5s | %6s %6s %5s\n", "data", "input", "ours", "ref", "x", "ours", "ref", "x");
  sweep("corpus", repeated_corpus(files));
  const std::vector<uint8_t> binary = binary_sample();
  if (binary.empty()) {
    std::printf("(no binary sample: tar of the libraries and headers failed)\n");
  } else {
    std::printf("(binary: the first %zu MiB of a tar of /usr/lib/x86_64-linux-gnu and /usr/include)\n", binary.size() / kMiB);
    sweep("binary", binary);
  }
  std::printf("(x = ours / the reference's: speed above 1 and size below 1 mean we lead)\n");
  return 0;
}
