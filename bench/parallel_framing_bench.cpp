// The parallel framing writer and reader in process, without JavaScript:
// throughput on 1, 2, 4 and 8 threads against the one-thread FramingWriter
// and FramingReader on the same data, in the same run.
//   build/parallel_framing_bench [file]   (default: the corpus, repeated to 128 MiB)
// Each figure is the best of a few passes over the whole input.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codec/framing_reader.h"
#include "codec/framing_writer.h"
#include "parallel/parallel_reader.h"
#include "parallel/parallel_writer.h"
#include "runtime/runtime.h"

namespace {

using namespace snapframe;
using Clock = std::chrono::steady_clock;
using ByteVec = std::vector<uint8_t>;

// Times framing and unframing of one in-memory input, first with the one-thread writer and reader,
// then with the parallel ones at rising thread counts. main frames the input once, untimed, and
// the reader passes decode that result. Each pass builds its own writer or reader, source and
// sink, so passes start from the same state, and the timed sinks just count bytes, which keeps
// storing the output out of the figures. The runtime is started before any of this and shut down
// after the last pass.
constexpr size_t kPiece = 1 << 20;  // input arrives in pieces, as a stream's chunks do

ByteVec read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), {});
}

// A named file is used once, as it is. The corpus is appended whole until the size reaches 128
// MiB, so it can overshoot: 50 MiB of files gives 150 MiB. The check for an empty corpus keeps
// that loop from running forever.
ByteVec input_from(int argc, char** argv) {
  if (argc > 1) return read_file(argv[1]);
  ByteVec all;
  for (const auto& entry : std::filesystem::directory_iterator(SNAPFRAME_CORPUS_DIR)) {
    ByteVec file = read_file(entry.path());
    all.insert(all.end(), file.begin(), file.end());
  }
  ByteVec out;
  while (!all.empty() && out.size() < (128u << 20)) out.insert(out.end(), all.begin(), all.end());
  return out;
}

// The pass runs four times and its setup is timed with it, so it must create whatever state it
// uses up.
double best_seconds(const std::function<void()>& pass) {
  double best = 1e30;
  for (int round = 0; round < 4; ++round) {
    const auto start = Clock::now();
    pass();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Implements both sink interfaces so that one type serves the one-thread and the parallel passes.
// Returning true accepts the data.
struct CountingSink final : codec::FrameSink, parallel::BufferSink {
  bool write(codec::Bytes piece) override {
    bytes += piece.size();
    return true;
  }
  bool take(codec::ByteBuffer buffer) override {
    bytes += buffer.size();
    return true;
  }
  size_t bytes = 0;
};

class MemorySource final : public codec::FrameSource {
 public:
  explicit MemorySource(const ByteVec& data) : data_(data) {}
  // Copies at most what is left and returns that count, so 0 marks the end of the data.
  size_t read(uint8_t* out, size_t n) override {
    n = std::min(n, data_.size() - at_);
    std::memcpy(out, data_.data() + at_, n);
    at_ += n;
    return n;
  }
  // Lends all n bytes in place or none: with 10 bytes left, borrow(16) returns an empty span and
  // leaves at_ alone, while read(16) would still deliver the 10.
  codec::Bytes borrow(size_t n) override {
    if (data_.size() - at_ < n) return {};
    const codec::Bytes lent(data_.data() + at_, n);
    at_ += n;
    return lent;
  }
  // The data outlives every pass.
  std::shared_ptr<const void> borrowed_owner() override { return {std::shared_ptr<const void>(), &data_}; }

 private:
  // A reference, not a copy: the vector must outlive the source and must not be resized while lent
  // spans are in use.
  const ByteVec& data_;
  size_t at_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  runtime::ensure_runtime(runtime::RuntimeOptions::from_environment());
  const ByteVec input = input_from(argc, argv);
  const double mib = double(input.size()) / (1 << 20);

  ByteVec framed;
  // Unlike CountingSink this one stores the pieces, because the reader passes need the complete
  // framed stream.
  struct KeepingSink final : codec::FrameSink {
    explicit KeepingSink(ByteVec& out) : out(out) {}
    bool write(codec::Bytes piece) override {
      out.insert(out.end(), piece.begin(), piece.end());
      return true;
    }
    ByteVec& out;
  } keeping(framed);
  codec::FramingWriter first;
  for (size_t at = 0; at < input.size(); at += kPiece) {
    (void)first.feed_input({input.data() + at, std::min(kPiece, input.size() - at)}, keeping);
  }
  (void)first.flush(keeping);

  const double write_one = best_seconds([&] {
    CountingSink sink;
    codec::FramingWriter writer;
    for (size_t at = 0; at < input.size(); at += kPiece) {
      (void)writer.feed_input({input.data() + at, std::min(kPiece, input.size() - at)}, sink);
    }
    (void)writer.flush(sink);
  });
  const double read_one = best_seconds([&] {
    MemorySource source(framed);
    codec::FramingReader reader(source);
    while (true) {
      auto block = reader.next_block();
      // Both a failed read and an empty block end the pass.
      if (!block || block->empty()) break;
    }
  });
  std::printf("%.0f MiB, framed to %.3f; %u compute threads; one-thread writer %.0f MiB/s, reader %.0f MiB/s\n",
              mib, double(framed.size()) / input.size(), unsigned(runtime::compute_thread_count()),
              mib / write_one, mib / read_one);
  for (size_t threads : {1, 2, 4, 8}) {
    const double write = best_seconds([&] {
      CountingSink sink;
      parallel::ParallelFramingWriter writer(threads);
      for (size_t at = 0; at < input.size(); at += kPiece) {
        (void)writer.feed_input({input.data() + at, std::min(kPiece, input.size() - at)}, nullptr, sink);
      }
      (void)writer.flush(sink);
    });
    const double read = best_seconds([&] {
      MemorySource source(framed);
      parallel::ParallelFramingReader reader(source, threads);
      CountingSink sink;
      (void)reader.read_all(sink);
    });
    // The ratios divide one-thread seconds by parallel seconds: 0.4 s against 0.1 s prints 4.00x.
    std::printf("  %zu threads: writer %5.0f MiB/s (%.2fx one-thread), reader %5.0f MiB/s (%.2fx)\n", threads,
                mib / write, write_one / write, mib / read, read_one / read);
  }
  // The parallel writers and readers are local to their passes, so they are already destroyed
  // here.
  runtime::shutdown_runtime();
  return 0;
}
