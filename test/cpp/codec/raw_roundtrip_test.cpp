// Compress then decompress gives back the input, across fragment
// boundaries and kinds of data.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/raw_compress.h"
#include "codec/raw_decode_elements.h"
#include "codec/raw_decompress.h"
#include "raw_test_support.h"

namespace snapframe::codec::test {
namespace {

void expect_round_trip(const ByteVec& input) {
  ByteVec block = compress_or_die(view(input));
  ASSERT_LE(block.size(), max_compressed_length(input.size()));
  // A valid block always gets its whole declared length allocated at once.
  auto preamble = read_preamble(view(block));
  ASSERT_TRUE(preamble.has_value());
  EXPECT_EQ(detail::decode_allocation_size(preamble->length, block.size() - preamble->header_size),
            input.size());
  Decoded back = decode(view(block));
  ASSERT_TRUE(back.ok) << back.error;
  ASSERT_EQ(back.bytes, input);

  // The caller-sized entries, with an output area exactly the worst case
  // (and exactly the decoded size) so that any overrun shows under ASan.
  std::vector<uint8_t> worst(max_compressed_length(input.size()));
  auto written = compress_raw(view(input), worst.data(), worst.size());
  ASSERT_TRUE(written.has_value());
  ASSERT_EQ(ByteVec(worst.begin(), worst.begin() + *written), block);
  std::vector<uint8_t> out(input.size());
  auto n = decompress_raw(view(block), out.data(), out.size());
  ASSERT_TRUE(n.has_value()) << n.error().message;
  EXPECT_EQ(*n, input.size());
  EXPECT_EQ(out, input);

  // Every build of the match finder this processor runs writes the same block.
  for (CompressPath path : available_compress_paths()) {
    SCOPED_TRACE(static_cast<int>(path));
    std::vector<uint8_t> other(worst.size());
    auto size = compress_raw_on(path, view(input), other.data(), other.size());
    ASSERT_TRUE(size.has_value());
    ASSERT_EQ(ByteVec(other.begin(), other.begin() + *size), block);
  }
}

TEST(RawRoundTrip, Empty) {
  ByteVec block = compress_or_die({});
  EXPECT_EQ(block, ByteVec{0x00});
  expect_round_trip({});
}

TEST(RawRoundTrip, OneByte) {
  ByteVec block = compress_or_die(view(ByteVec{0xFF}));
  EXPECT_EQ(block, (ByteVec{0x01, 0x00, 0xFF}));
  expect_round_trip({0xFF});
}

TEST(RawRoundTrip, SizesAroundFragmentBoundaries) {
  for (size_t n : {2u, 15u, 16u, 17u, 31u, 65535u, 65536u, 65537u, 131072u, 131073u, 200000u}) {
    SCOPED_TRACE(n);
    expect_round_trip(random_bytes(n, static_cast<uint32_t>(n)));
    ByteVec text(n);
    for (size_t i = 0; i < n; ++i) text[i] = "the quick brown fox "[i % 20] ^ static_cast<uint8_t>(i / 997);
    expect_round_trip(text);
  }
}

TEST(RawRoundTrip, Repetitive) {
  expect_round_trip(ByteVec(1'000'000, 'a'));
  // Short periods exercise overlapping copies of every small offset.
  for (size_t period = 1; period <= 20; ++period) {
    ByteVec v(70'000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>('A' + i % period);
    expect_round_trip(v);
  }
  ByteVec zeros(300'000, 0);
  ByteVec block = compress_or_die(view(zeros));
  // 64 bytes per 3-byte copy: far below 1% of the input.
  EXPECT_LT(block.size(), zeros.size() / 20);
}

TEST(RawRoundTrip, RandomAndMixed) {
  for (uint32_t seed = 0; seed < 50; ++seed) {
    std::mt19937 rng(seed);
    size_t n = rng() % 5000;
    ByteVec v(n);
    // Bytes from a small alphabet with runs copied back: matches of every
    // length and offset, literals of every length.
    for (size_t i = 0; i < n; ++i) {
      if (i > 8 && rng() % 4 == 0) {
        size_t back = 1 + rng() % i;
        v[i] = v[i - back];
      } else {
        v[i] = static_cast<uint8_t>(rng() % (1 + seed * 5));
      }
    }
    expect_round_trip(v);
  }
  expect_round_trip(random_bytes(1 << 20, 7));
}

// Matches reach back across the whole input: a repeat more than 64 KiB
// back becomes copies with 4-byte offsets, and costs far less than the
// first occurrence.
TEST(RawRoundTrip, FarRepeats) {
  const ByteVec text = words(20'000, 300, 1);
  for (size_t gap : {30'000u, 45'535u, 45'536u, 70'000u, 1u << 20}) {
    SCOPED_TRACE(gap);
    ByteVec input = text;
    input.insert(input.end(), gap, 'z');
    // Both inputs end in the same run, longer than 64 KiB, so that they are
    // encoded alike and differ only by the second text.
    ByteVec once = input;
    once.insert(once.end(), 70'000, 'y');
    input.insert(input.end(), text.begin(), text.end());
    input.insert(input.end(), 70'000, 'y');
    expect_round_trip(input);
    const ByteVec block = compress_or_die(view(input));
    EXPECT_EQ(count_elements(view(block)).far_copies > 0, text.size() + gap >= 65536);
    // The second text costs little more than its copies: at most 5 bytes
    // for each 64 of it.
    EXPECT_LT(block.size(), compress_or_die(view(once)).size() + text.size() * 5 / 64 + 64);
  }
}

// After a long incompressible stretch the search still finds what follows.
TEST(RawRoundTrip, CompressibleAfterRandom) {
  ByteVec input = random_bytes(4u << 20, 4);
  const ByteVec text = words(100'000, 300, 5);
  input.insert(input.end(), text.begin(), text.end());
  expect_round_trip(input);
  EXPECT_LT(compress_or_die(view(input)).size(), (4u << 20) + text.size() * 3 / 4);
}

TEST(RawRoundTrip, Corpus) {
  SNAPFRAME_CORPUS_OR_SKIP(files);
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    expect_round_trip(data);
  }
}

TEST(RawRoundTrip, CompressedBufferIsShrunk) {
  ByteVec input(100'000, 'q');
  auto out = compress_to_buffer(view(input));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->capacity(), out->size());
}

}  // namespace
}  // namespace snapframe::codec::test
