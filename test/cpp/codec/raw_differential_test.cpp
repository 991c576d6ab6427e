// Our codec against the reference one: each decodes the other's output,
// and on mutated blocks both decoders agree on valid or invalid and on the
// bytes.

#include <gtest/gtest.h>

#ifdef SNAPFRAME_HAVE_LIBSNAPPY
#include <snappy.h>

#include <random>
#include <string>

#include "codec/raw_compress.h"
#include "codec/raw_decompress.h"
#include "raw_test_support.h"

namespace snapframe::codec::test {
namespace {

std::string reference_compress(const ByteVec& input) {
  std::string out;
  snappy::Compress(reinterpret_cast<const char*>(input.data()), input.size(), &out);
  return out;
}

void check_both_directions(const ByteVec& input) {
  ByteVec ours = compress_or_die(view(input));
  std::string decoded;
  ASSERT_TRUE(snappy::Uncompress(reinterpret_cast<const char*>(ours.data()), ours.size(), &decoded));
  ASSERT_TRUE(decoded == std::string(input.begin(), input.end()));

  std::string theirs = reference_compress(input);
  Decoded back = decode(view(theirs));
  ASSERT_TRUE(back.ok) << back.error;
  ASSERT_EQ(back.bytes, input);
}

TEST(RawDifferential, CorpusBothWays) {
  SNAPFRAME_CORPUS_OR_SKIP(files);
  size_t ours = 0, theirs = 0;
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    check_both_directions(data);
    ours += compress_or_die(view(data)).size();
    theirs += reference_compress(data).size();
  }
  // Matching across the whole input makes the corpus at least 5% smaller.
  EXPECT_LE(ours, theirs * 95 / 100);
}

TEST(RawDifferential, GeneratedBothWays) {
  for (const auto& [name, data] : generated_inputs()) {
    SCOPED_TRACE(name);
    check_both_directions(data);
    if (name.starts_with("far-")) {
      EXPECT_GT(count_elements(view(compress_or_die(view(data)))).far_copies, 0u);
    }
  }
}

// The reference decodes the blocks of every level; the slower ones write
// element sequences the match finder never does (long runs of short copies,
// copies right after copies, far copies of 5 bytes and more), and 'better'
// rewrites copies already written on inputs of at most 64 KiB.
TEST(RawDifferential, ReferenceDecodesEveryLevel) {
  auto inputs = generated_inputs();
  for (auto& file : corpus_files_and_chunks()) inputs.push_back(std::move(file));
  for (CompressLevel level : {CompressLevel::better, CompressLevel::best}) {
    for (const auto& [name, data] : inputs) {
      SCOPED_TRACE(name + " at " + std::string(compress_level_name(level)));
      auto block = compress_to_buffer(view(data), level);
      ASSERT_TRUE(block.has_value());
      std::string decoded;
      ASSERT_TRUE(snappy::Uncompress(reinterpret_cast<const char*>(block->data()), block->size(), &decoded));
      ASSERT_TRUE(decoded == std::string(data.begin(), data.end()));
    }
  }
}

TEST(RawDifferential, RandomInputsBothWays) {
  for (uint32_t seed = 0; seed < 200; ++seed) {
    std::mt19937 rng(seed);
    size_t n = rng() % (seed < 150 ? 300 : 200000);
    ByteVec v(n);
    for (size_t i = 0; i < n; ++i) {
      v[i] = (i > 4 && rng() % 3 == 0) ? v[i - 1 - rng() % (i < 100 ? i : 100)]
                                       : static_cast<uint8_t>(rng() % (seed % 7 == 0 ? 256 : 8));
    }
    check_both_directions(v);
  }
}

// Flips, inserts and removes bytes of valid blocks; both decoders must reach
// the same verdict and, when valid, the same bytes.
TEST(RawDifferential, MutatedBlocksAgree) {
  std::mt19937 rng(12345);
  std::vector<ByteVec> sources;
  for (uint32_t i = 0; i < 20; ++i) {
    size_t n = 1 + rng() % 3000;
    ByteVec v(n);
    for (size_t j = 0; j < n; ++j)
      v[j] = (j > 4 && rng() % 2 == 0) ? v[j - 1 - rng() % (j < 40 ? j : 40)]
                                       : static_cast<uint8_t>('a' + rng() % 6);
    sources.push_back(std::move(v));
  }
  size_t valid = 0, invalid = 0;
  for (int round = 0; round < 6000; ++round) {
    const ByteVec& src = sources[rng() % sources.size()];
    std::string block = round % 2 ? reference_compress(src) : [&] {
      ByteVec b = compress_or_die(view(src));
      return std::string(b.begin(), b.end());
    }();
    int edits = 1 + rng() % 3;
    for (int e = 0; e < edits && !block.empty(); ++e) {
      size_t at = rng() % block.size();
      switch (rng() % 4) {
        case 0: block[at] = static_cast<char>(rng()); break;
        case 1: block[at] ^= static_cast<char>(1u << (rng() % 8)); break;
        case 2: block.erase(at, 1 + rng() % 3); break;
        default: block.insert(at, 1, static_cast<char>(rng())); break;
      }
    }
    std::string expected;
    bool ref_ok = snappy::Uncompress(block.data(), block.size(), &expected);
    Decoded ours = decode(view(block));
    ASSERT_EQ(ours.ok, ref_ok) << "round " << round << ": " << ours.error;
    if (ref_ok) {
      ++valid;
      ASSERT_TRUE(std::string(ours.bytes.begin(), ours.bytes.end()) == expected) << "round " << round;
    } else {
      ++invalid;
    }
  }
  // Both verdicts must really have been exercised.
  EXPECT_GT(valid, 100u);
  EXPECT_GT(invalid, 100u);
}

}  // namespace
}  // namespace snapframe::codec::test

#endif  // SNAPFRAME_HAVE_LIBSNAPPY
