// What 16 one-shot compressions of 1 MiB gain on 4 threads over 1, without
// JavaScript: into fresh output memory (as each compress() call gets), into
// output memory reused from the call before, and zlib level 1 beside them,
// in the same run. It bounds what concurrent compress() calls can gain.
//   build/oneshot_threads_bench [file]   (default: the corpus)
// Each figure is the best of 15 rounds; each round starts its threads anew.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#if __has_include(<zlib.h>)
#include <zlib.h>
#define SNAPFRAME_BENCH_ZLIB 1
#endif

#include "bench_support.h"
#include "codec/raw_compress.h"

namespace {

using namespace snapframe;
using Clock = std::chrono::steady_clock;

constexpr size_t kMiB = 1 << 20;
constexpr int kCalls = 16;

// Seconds for all calls spread round-robin over `threads` threads.
double best_of_rounds(int threads, const std::function<void(const codec::Bytes&)>& call,
                      const std::vector<codec::Bytes>& inputs) {
  double best = 1e30;
  for (int round = 0; round < 15; ++round) {
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        for (int i = t; i < kCalls; i += threads) call(inputs[i]);
      });
    }
    for (std::thread& thread : pool) thread.join();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> all;
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    all.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    for (const bench::File& file : bench::load_files(SNAPFRAME_CORPUS_DIR)) {
      all.insert(all.end(), file.data.begin(), file.data.end());
    }
  }
  if (all.size() <= kMiB) {
    std::fprintf(stderr, "need more than 1 MiB of input\n");
    return 1;
  }
  std::vector<codec::Bytes> inputs;
  for (int i = 0; i < kCalls; ++i) inputs.emplace_back(all.data() + (size_t(i) * 7 * 65536) % (all.size() - kMiB), kMiB);

  const std::function<void(const codec::Bytes&)> fresh = [](const codec::Bytes& input) {
    bench::keep(codec::compress_to_buffer(input)->size());
  };
  const std::function<void(const codec::Bytes&)> reused = [](const codec::Bytes& input) {
    thread_local std::vector<uint8_t> out(codec::max_compressed_length(kMiB));
    bench::keep(*codec::compress_raw(input, out.data(), out.size()));
  };
  struct Variant {
    const char* name;
    const std::function<void(const codec::Bytes&)>* call;
  };
  std::vector<Variant> variants{{"fresh output", &fresh}, {"reused output", &reused}};
#ifdef SNAPFRAME_BENCH_ZLIB
  const std::function<void(const codec::Bytes&)> zlib = [](const codec::Bytes& input) {
    std::vector<uint8_t> out(compressBound(input.size()));
    uLongf size = out.size();
    compress2(out.data(), &size, input.data(), input.size(), 1);
    bench::keep(size);
  };
  variants.push_back({"zlib level 1", &zlib});
#endif
  std::printf("%d x 1 MiB, 4 threads against 1\n", kCalls);
  for (const Variant& variant : variants) {
    const double one = best_of_rounds(1, *variant.call, inputs);
    const double four = best_of_rounds(4, *variant.call, inputs);
    std::printf("  %-14s %6.2f ms on 1 thread, %6.2f ms on 4: %.2fx\n", variant.name, one * 1e3, four * 1e3,
                one / four);
  }
  return 0;
}
