// The slower levels: every block decodes to its input and stays within the
// worst case, the levels rank by size, and the cost model they parse with
// is exactly what the emitter writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/compress_level.h"
#include "codec/raw_compress.h"
#include "codec/raw_emit.h"
#include "raw_test_support.h"

namespace snapframe::codec::test {
namespace {

std::string level_name(CompressLevel level) { return std::string(compress_level_name(level)); }

ByteVec compress_at(const ByteVec& input, CompressLevel level) {
  // Exactly the worst case, so that an overrun shows under ASan.
  std::vector<uint8_t> worst(max_compressed_length(input.size()));
  auto written = compress_raw(view(input), worst.data(), worst.size(), level);
  EXPECT_TRUE(written.has_value());
  if (!written) return {};
  ByteVec block(worst.begin(), worst.begin() + *written);
  auto shrunk = compress_to_buffer(view(input), level);
  EXPECT_TRUE(shrunk.has_value());
  if (shrunk) {
    EXPECT_EQ(ByteVec(shrunk->data(), shrunk->data() + shrunk->size()), block);
  }
  return block;
}

TEST(RawLevels, EveryLevelRoundTrips) {
  auto inputs = generated_inputs();
  for (auto& file : corpus_files()) inputs.push_back(std::move(file));
  for (CompressLevel level : kCompressLevels) {
    for (const auto& [name, data] : inputs) {
      SCOPED_TRACE(name + " at " + level_name(level));
      const ByteVec block = compress_at(data, level);
      Decoded back = decode(view(block));
      ASSERT_TRUE(back.ok) << back.error;
      ASSERT_EQ(back.bytes, data);
    }
  }
}

// 'best' parses the input in stretches of 16 KiB and passes over the inside
// of a long match. One starting two bytes before a stretch's end leaves that
// end reached by nothing in this stretch, while the previous stretch left a
// copy there (here a 10-byte repeat ending at 16 KiB): following it back
// wrote that stale copy into the block.
TEST(RawLevels, BestLongMatchAtTheEndOfAParseStretch) {
  constexpr size_t kStretch = 16384;
  ByteVec data = random_bytes(3 * kStretch, 5);
  std::copy_n(data.begin() + 100, 10, data.begin() + kStretch - 10);
  std::copy_n(data.begin() + kStretch + 4000, 40, data.begin() + 2 * kStretch - 2);
  for (CompressLevel level : kCompressLevels) {
    SCOPED_TRACE(level_name(level));
    Decoded back = decode(view(compress_at(data, level)));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.bytes, data);
  }
}

// Past a long run of literals 'best' searches only some positions: a later
// repeat of that run, at any distance, must still be found, or a file that
// holds the same compressed member twice would be stored twice.
TEST(RawLevels, BestFindsARepeatOfDataThatDoesNotCompress) {
  for (size_t shift : {0u, 1u, 3u, 7u}) {
    SCOPED_TRACE("repeat shifted by " + std::to_string(shift));
    ByteVec data = random_bytes(40000 + shift, 9);
    std::copy_n(data.begin() + 2000, 16000, data.begin() + 22000 + shift);
    const ByteVec block = compress_at(data, CompressLevel::best);
    EXPECT_LT(block.size(), data.size() - 15000);
    Decoded back = decode(view(block));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.bytes, data);
  }
}

// The copies of a block whose offset is `offset`, as (length, bytes taken).
std::vector<std::pair<size_t, size_t>> copies_from(const ByteVec& block, size_t offset) {
  std::vector<std::pair<size_t, size_t>> found;
  for (const Element& e : elements(view(block))) {
    if (!e.literal && e.offset == offset) found.emplace_back(e.len, e.size);
  }
  return found;
}

// On a 64 KiB chunk 'better' lets a copy that holds all of the one before
// replace it. Here 16 bytes at 90 repeat from 50 (the latest), a copy long
// enough to be taken at once, while 40 repeat from 4.
TEST(RawLevels, BetterReplacesACopyThatTheNextOneHolds) {
  ByteVec data = random_bytes(300, 12);
  std::copy_n(data.begin() + 4, 16, data.begin() + 50);
  std::copy_n(data.begin() + 4, 40, data.begin() + 90);
  // Each repeat ends where it should, and neither runs back before 90.
  data[66] = data[20] ^ 1;
  data[130] = data[44] ^ 1;
  for (data[89] = 0; data[89] == data[49] || data[89] == data[3];) ++data[89];
  const ByteVec block = compress_at(data, CompressLevel::better);
  Decoded back = decode(view(block));
  ASSERT_TRUE(back.ok) << back.error;
  ASSERT_EQ(back.bytes, data);
  EXPECT_EQ(copies_from(block, 86), (std::vector<std::pair<size_t, size_t>>{{40, 3}}));
  EXPECT_TRUE(copies_from(block, 40).empty());
}

// Summed over the corpus, whole and in 64 KiB blocks as framed chunks are.
size_t corpus_size(const std::vector<std::pair<std::string, ByteVec>>& files, CompressLevel level, size_t block) {
  size_t total = 0;
  for (const auto& [name, data] : files) {
    const size_t step = block ? block : data.size();
    for (size_t at = 0; at < data.size(); at += step) {
      const size_t n = std::min(step, data.size() - at);
      total += compress_at(ByteVec(data.begin() + at, data.begin() + at + n), level).size();
    }
  }
  return total;
}

TEST(RawLevels, EachLevelIsClearlySmallerThanTheOneBelow) {
  SNAPFRAME_CORPUS_OR_SKIP(files);
  for (size_t block : {size_t{0}, size_t{65536}}) {
    SCOPED_TRACE(block ? "64 KiB blocks" : "whole files");
    const size_t fast = corpus_size(files, CompressLevel::fast, block);
    const size_t better = corpus_size(files, CompressLevel::better, block);
    const size_t best = corpus_size(files, CompressLevel::best, block);
    EXPECT_LE(better, fast * 94 / 100);
    EXPECT_LE(best, better * 97 / 100);
  }
}

// The parse of 'best' prices copies with copy_cost: a wrong price would
// still decode, only larger, so it is checked here against what emit_copy
// writes, across every offset width and length split.
TEST(RawLevels, CopyCostIsWhatEmitCopyWrites) {
  uint8_t out[64];
  for (size_t offset : {1u, 2047u, 2048u, 65535u, 65536u, 1u << 20}) {
    for (size_t len = 4; len <= 300; ++len) {
      const size_t written = static_cast<size_t>(detail::emit_copy(out, offset, len) - out);
      ASSERT_EQ(detail::copy_cost(offset, len), written) << "offset " << offset << " len " << len;
      if (offset < 65536) {
        const size_t near = static_cast<size_t>(detail::emit_copy<false>(out, offset, len) - out);
        ASSERT_EQ(detail::copy_cost<false>(offset, len), near) << "near offset " << offset << " len " << len;
      }
    }
  }
  // And the literal's tag, at each width's edges.
  for (size_t len : {1u, 60u, 61u, 256u, 257u, 65536u, 65537u, 1u << 24, (1u << 24) + 1}) {
    EXPECT_EQ(detail::literal_tag_cost(len), static_cast<size_t>(detail::emit_literal_tag(out, len) - out)) << len;
  }
}

TEST(RawLevels, NamesRoundTripAndNothingElseIsALevel) {
  for (CompressLevel level : kCompressLevels) {
    EXPECT_EQ(compress_level_from_name(compress_level_name(level)), level);
  }
  EXPECT_EQ(static_cast<int>(CompressLevel::fast), 0);
  for (const char* other : {"", "Fast", "fastest", "max", "1", "best "}) {
    EXPECT_EQ(compress_level_from_name(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace snapframe::codec::test
