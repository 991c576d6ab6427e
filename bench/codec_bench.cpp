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

#include "bench_support.h"
#include "codec/crc32c.h"
#include "codec/raw_compress.h"
#include "codec/raw_decompress.h"

#ifdef SNAPFRAME_HAVE_LIBSNAPPY
#include <snappy.h>
#endif

namespace {

using namespace snapframe::codec;
using namespace snapframe::bench;

// Times raw compression and decompression of the corpus files beside the reference codec when that
// is built in, then the CRC-32C paths beside one another. main has measure fill a Row per file
// with best times and block sizes, prints it and adds it into a total Row. Rows hold plain seconds
// and bytes, which can be summed; print_row derives MB/s and ratios from them. A reference field
// of 0 means nothing was measured, and the ratio helpers then give 0 instead of dividing by it.
struct Row {
  // Seconds per pass: compress, decode of our block, decode of the
  // reference's block (both by us and by the reference), memcpy.
  double ours_c = 0, ref_c = 0, ours_d = 0, ref_d = 0, ours_d_ref = 0, ref_d_ours = 0, copy = 0;
  size_t ours_size = 0, ref_size = 0;
  // The same input cut into 64 KiB blocks, as framed chunks are.
  double ours_c64 = 0, ref_c64 = 0;
  size_t ours_size64 = 0, ref_size64 = 0;
};

// Both arguments are seconds, so the baseline goes on top: 2 ms against our 1 ms gives 2.00.
double speedup(double baseline, double ours) { return ours > 0 ? baseline / ours : 0; }

// A file of 150,000 bytes becomes pieces of 65,536, 65,536 and 18,928 bytes.
constexpr size_t kChunk = 64 * 1024;

// Compresses once untimed to get the sizes and the blocks to decode, then runs the timed rounds
// over the same buffers.
Row measure(const File& f) {
  const size_t n = f.data.size();
  Row row;
  std::vector<uint8_t> block(max_compressed_length(n));
  // The spare byte keeps out[n / 2] in the copy round valid for an empty file.
  std::vector<uint8_t> out(n + 1);
  auto ours = compress_raw(Bytes(f.data), block.data(), block.size());
  row.ours_size = ours ? *ours : 0;
  // An exact-length copy, because the timed compress rounds keep overwriting block and the
  // decoders need input that ends where the block does.
  std::vector<uint8_t> our_block(block.begin(), block.begin() + row.ours_size);
  // Sums what fn returns over consecutive pieces; an empty file makes no calls and gives 0.
  auto chunks = [&](auto&& fn) {
    size_t total = 0;
    for (size_t at = 0; at < n; at += kChunk) total += fn(f.data.data() + at, std::min(kChunk, n - at));
    return total;
  };
  // Each chunk overwrites the one before, for both codecs, since just the returned lengths are
  // used.
  std::vector<uint8_t> chunk_out(max_compressed_length(kChunk));
  auto our_chunk = [&](const uint8_t* p, size_t len) {
    return *compress_raw(Bytes(p, len), chunk_out.data(), chunk_out.size());
  };
  row.ours_size64 = chunks(our_chunk);

  auto our_compress = [&] { keep(*compress_raw(Bytes(f.data), block.data(), block.size())); };
  auto our_compress64 = [&] { keep(chunks(our_chunk)); };
  auto our_decompress = [&] { keep(*decompress_raw(Bytes(our_block), out.data(), out.size())); };
  auto copy = [&] {
    std::memcpy(out.data(), f.data.data(), n);
    keep(out[n / 2]);
  };
  // Stays empty without the reference library, so the code below tests empty() and needs no
  // further #ifdef.
  std::vector<std::function<void()>> ref_rounds;
#ifdef SNAPFRAME_HAVE_LIBSNAPPY
  std::vector<char> ref_block(snappy::MaxCompressedLength(n));
  size_t ref_size = 0;
  snappy::RawCompress(reinterpret_cast<const char*>(f.data.data()), n, ref_block.data(), &ref_size);
  row.ref_size = ref_size;
  // Trimmed and copied for the same reason as our_block: the first reference round writes to
  // ref_block again.
  std::vector<char> ref_input(ref_block.begin(), ref_block.begin() + ref_size);
  const Bytes ref_bytes(reinterpret_cast<const uint8_t*>(ref_input.data()), ref_input.size());
  auto ref_chunk = [&](const uint8_t* p, size_t len) {
    size_t written;
    snappy::RawCompress(reinterpret_cast<const char*>(p), len, reinterpret_cast<char*>(chunk_out.data()), &written);
    return written;
  };
  row.ref_size64 = chunks(ref_chunk);
  // The order must match ref_slots below: whole compress, 64 KiB compress, reference decoding its
  // own block, reference decoding ours, and our decoder on the reference's block.
  ref_rounds = {
      [&] {
        size_t len;
        snappy::RawCompress(reinterpret_cast<const char*>(f.data.data()), n, ref_block.data(), &len);
        keep(len);
      },
      [&] { keep(chunks(ref_chunk)); },
      [&] { keep(snappy::RawUncompress(ref_input.data(), ref_input.size(), reinterpret_cast<char*>(out.data()))); },
      [&] {
        keep(snappy::RawUncompress(reinterpret_cast<const char*>(our_block.data()), our_block.size(),
                                   reinterpret_cast<char*>(out.data())));
      },
      [&] { keep(*decompress_raw(ref_bytes, out.data(), out.size())); },
  };
#endif
  double* ref_slots[] = {&row.ref_c, &row.ref_c64, &row.ref_d, &row.ref_d_ours, &row.ours_d_ref};
  // A start value far above a real round, so the first std::min replaces it.
  row.ours_c = row.ours_c64 = row.ours_d = row.copy = 1e9;
  for (double* slot : ref_slots) *slot = ref_rounds.empty() ? 0 : 1e9;
  // Compress rounds are paired by hand, ours and then the reference's, so the two sides of a ratio
  // are measured close together.
  for (int r = 0; r < kRounds; ++r) {
    row.ours_c = std::min(row.ours_c, time_round(our_compress));
    if (!ref_rounds.empty()) row.ref_c = std::min(row.ref_c, time_round(ref_rounds[0]));
    row.ours_c64 = std::min(row.ours_c64, time_round(our_compress64));
    if (!ref_rounds.empty()) row.ref_c64 = std::min(row.ref_c64, time_round(ref_rounds[1]));
    row.ours_d = std::min(row.ours_d, time_round(our_decompress));
    // Indexes 2 to 4 are the decode rounds; with no reference the loop body does not run.
    for (size_t k = 2; k < ref_rounds.size(); ++k) *ref_slots[k] = std::min(*ref_slots[k], time_round(ref_rounds[k]));
    // Three rounds are enough for memcpy, which is a figure for scale and enters no ratio.
    if (r < 3) row.copy = std::min(row.copy, time_round(copy));
  }
  return row;
}

// Bytes over bytes, so below 1 means our block is smaller: 900 against 1,000 gives 0.900. The cast
// avoids integer division.
double size_ratio(size_t ours, size_t ref) { return ref ? double(ours) / ref : 0; }

// The argument order must follow the headings printed in main. Each decode ratio compares the two
// decoders on the same block: ref_d_ours with ours_d on ours, ref_d with ours_d_ref on the
// reference's.
void print_row(const char* name, size_t n, const Row& r) {
  std::printf("%-15s %8zu | %6.0f %6.0f %5.2f %5.3f | %6.0f %6.0f %5.2f %5.3f | %6.0f %6.0f %5.2f | %6.0f %6.0f %5.2f\n",
              name, n, mbps(n, r.ours_c), mbps(n, r.ref_c), speedup(r.ref_c, r.ours_c),
              size_ratio(r.ours_size, r.ref_size), mbps(n, r.ours_c64), mbps(n, r.ref_c64),
              speedup(r.ref_c64, r.ours_c64), size_ratio(r.ours_size64, r.ref_size64), mbps(n, r.ours_d),
              mbps(n, r.ref_d_ours), speedup(r.ref_d_ours, r.ours_d), mbps(n, r.ours_d_ref), mbps(n, r.ref_d),
              speedup(r.ref_d, r.ours_d_ref));
}

// Each CRC-32C path on a framing-sized block and on a large buffer, as MB/s
// and as a ratio to the crc32-instruction path measured alongside. Rounds of
// the paths alternate, as above.
void bench_crc() {
  struct Path {
    const char* name;
    uint32_t (*fn)(Bytes);
  };
  // Order matters: the portable path is at index 0 and the crc32-instruction path, when available,
  // at index 1, which the choice of baseline below relies on.
  std::vector<Path> paths = {{"portable", crc32c_portable}};
  if (crc32c_hardware_available()) paths.push_back({"crc32 insn", crc32c_hardware});
  if (crc32c_vpclmul_available()) paths.push_back({"vpclmul", crc32c_vpclmul});
  paths.push_back({"dispatch", crc32c});
  const size_t sizes[] = {64 * 1024, 1024 * 1024};
  std::vector<uint8_t> buf(sizes[1]);
  // The shifted term changes the pattern from one 256-byte run to the next: byte 0 is 0 and byte
  // 256 is 1, where i * 131 alone would give 0 for both.
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 131 + (i >> 8));

  std::printf("crc32c MB/s      %10s %6s %10s %6s\n", "64 KiB", "x", "1 MiB", "x");
  // Indexed by path, then by size.
  std::vector<std::vector<double>> best(paths.size(), std::vector<double>(std::size(sizes), 1e9));
  for (int r = 0; r < kRounds; ++r) {
    for (size_t s = 0; s < std::size(sizes); ++s) {
      const Bytes data(buf.data(), sizes[s]);
      // Paths form the innermost loop so that they alternate within a round at the same size.
      for (size_t i = 0; i < paths.size(); ++i) {
        best[i][s] = std::min(best[i][s], time_round([&] { keep(paths[i].fn(data)); }));
      }
    }
  }
  // Falls back to the portable path when the CPU lacks the instruction; the baseline's own ratio
  // prints as 1.00.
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
  const std::vector<File> files = load_files(dir);
  if (files.empty()) return 1;
#ifndef SNAPFRAME_HAVE_LIBSNAPPY
  std::printf("(built without the reference codec: its columns read 0)\n");
#endif
  std::printf("%-24s | %-26s | %-26s | %-19s | %-19s\n", "", "compress MB/s, whole input",
              "compress MB/s, 64 KiB blocks", "decode our block", "decode ref's block");
  std::printf("%-15s %8s | %6s %6s %5s %5s | %6s %6s %5s %5s | %6s %6s %5s | %6s %6s %5s\n", "file", "bytes", "ours",
              "ref", "x", "size", "ours", "ref", "x", "size", "ours", "ref", "x", "ours", "ref", "x");
  Row total;
  size_t total_bytes = 0;
  for (const auto& f : files) {
    Row r = measure(f);
    print_row(f.name.c_str(), f.data.size(), r);
    // Adding seconds weights the total by time: two 1 MB files taking 1 ms and 3 ms give 500 MB/s,
    // not the mean of their speeds. A new Row field has to join one of these two lists, or its
    // total stays 0.
    for (auto field : {&Row::ours_c, &Row::ref_c, &Row::ours_d, &Row::ref_d, &Row::ours_d_ref, &Row::ref_d_ours,
                       &Row::copy, &Row::ours_c64, &Row::ref_c64}) {
      total.*field += r.*field;
    }
    // A separate loop because pointers to size_t members have another type than pointers to double
    // members.
    for (auto field : {&Row::ours_size, &Row::ref_size, &Row::ours_size64, &Row::ref_size64}) total.*field += r.*field;
    total_bytes += f.data.size();
  }
  print_row("TOTAL", total_bytes, total);
  std::printf("(x = our speed / reference speed, above 1 means we are faster; size = our bytes / reference bytes;\n"
              " ratio to input: ours %.3f, reference %.3f; memcpy %.0f MB/s)\n\n",
              double(total.ours_size) / total_bytes, double(total.ref_size) / total_bytes,
              mbps(total_bytes, total.copy));
  bench_crc();
  return 0;
}
