// Every failure text of the raw codec, from hand-built blocks, with the
// numbers worked out in the comments.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/raw_compress.h"
#include "codec/raw_decode_elements.h"
#include "codec/raw_decompress.h"
#include "raw_test_support.h"

namespace snapframe::codec::test {
namespace {

struct CorruptCase {
  const char* name;
  ByteVec block;
  std::string message;
};

const std::string kCorrupt = "snappy: corrupt input (";

std::vector<CorruptCase> corrupt_cases() {
  return {
      {"empty", {}, kCorrupt + "empty)"},
      // A continuation bit with nothing after it.
      {"unterminated preamble", {0x80}, kCorrupt + "invalid header)"},
      {"unterminated after four bytes", {0xFF, 0xFF, 0xFF, 0xFF}, kCorrupt + "invalid header)"},
      // Five bytes all with the continuation bit: the varint would need a sixth.
      {"six-byte preamble", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, kCorrupt + "invalid header)"},
      // 0x10 << 28 = 4294967296, one above the limit.
      {"preamble above the limit",
       {0x80, 0x80, 0x80, 0x80, 0x10},
       "snappy: input buffer (size = 4294967296) is larger than allowed (size = 4294967295)"},
      // The largest five-byte varint: 2^35 - 1.
      {"largest five-byte preamble",
       {0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       "snappy: input buffer (size = 34359738367) is larger than allowed (size = 4294967295)"},
      // Declares 1 byte, no elements.
      {"no elements", {0x01}, kCorrupt + "header mismatch; expected 1 decompressed bytes but got 0)"},
      // Declares 5, one literal of 1 byte (tag 0x00).
      {"too few bytes",
       {0x05, 0x00, 'a'},
       kCorrupt + "header mismatch; expected 5 decompressed bytes but got 1)"},
      // Declares 2; tag 0x04 is a literal of (0x04 >> 2) + 1 = 2 bytes, 1 left.
      {"literal past the input",
       {0x02, 0x04, 'a'},
       kCorrupt + "expected literal read of length 2; remaining src: 1; remaining dst: 2)"},
      // Declares 1; a literal of 2 bytes, both present, room for 1.
      {"literal past the output",
       {0x01, 0x04, 'a', 'b'},
       kCorrupt + "expected literal read of length 2; remaining src: 2; remaining dst: 1)"},
      // Declares 64; tag 0xF4 = 61 << 2 announces 2 length bytes, 1 follows:
      // len is the number of length bytes (2), src the 1 byte after the tag.
      {"long literal cut in its length",
       {0x40, 0xF4, 0x01},
       kCorrupt + "expected literal read of length 2; remaining src: 1; remaining dst: 64)"},
      // Declares 10; tag 0xFC = 63 << 2 with 4 length bytes 0xFFFFFFFF:
      // len = 4294967295 + 1, nothing left after the length bytes.
      {"four-byte literal length",
       {0x0A, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF},
       kCorrupt + "expected literal read of length 4294967296; remaining src: 0; remaining dst: 10)"},
      // Declares 100; tag 0xF0 = 60 << 2, length byte 0x45: len 70, 3 bytes left.
      {"one-byte literal length",
       {0x64, 0xF0, 0x45, 'x', 'y', 'z'},
       kCorrupt + "expected literal read of length 70; remaining src: 3; remaining dst: 100)"},
      // After the literal 'a', tag 0x02 (2-byte-offset copy) with no bytes left.
      {"copy2 cut",
       {0x0A, 0x00, 'a', 0x02},
       kCorrupt + "expected copy read of length 2; remaining src: 0)"},
      // Tag 0x01 (1-byte-offset copy) needs 1 byte, none left.
      {"copy1 cut", {0x0A, 0x00, 'a', 0x01}, kCorrupt + "expected copy read of length 1; remaining src: 0)"},
      // Tag 0x03 (4-byte-offset copy) needs 4 bytes, 3 left.
      {"copy4 cut",
       {0x0A, 0x00, 'a', 0x03, 0x01, 0x00, 0x00},
       kCorrupt + "expected copy read of length 4; remaining src: 3)"},
      // Copy1 tag 0x01: len 4, offset bits 8-10 zero, offset byte 2; 1 byte made.
      {"offset beyond the output",
       {0x0A, 0x00, 'a', 0x01, 0x02},
       kCorrupt + "expected valid offset but got offset 2; dst position: 1)"},
      {"offset zero",
       {0x0A, 0x00, 'a', 0x01, 0x00},
       kCorrupt + "expected valid offset but got offset 0; dst position: 1)"},
      // A copy as the first element: offset 1, nothing produced yet.
      {"copy before any literal",
       {0x04, 0x01, 0x01},
       kCorrupt + "expected valid offset but got offset 1; dst position: 0)"},
      // Tag 0xE1: copy1, len 4, offset bits 8-10 = 7: offset 7 * 256 + 0x10 = 1808.
      {"offset high bits",
       {0x0A, 0x00, 'a', 0xE1, 0x10},
       kCorrupt + "expected valid offset but got offset 1808; dst position: 1)"},
      // Copy4 tag 0x03 with offset 0x01000000 = 16777216.
      {"four-byte offset",
       {0x0A, 0x00, 'a', 0x03, 0x00, 0x00, 0x00, 0x01},
       kCorrupt + "expected valid offset but got offset 16777216; dst position: 1)"},
      // Declares 4, 'a' made; tag 0x05: copy1 of len 4 + 1 = 5, room for 3.
      {"copy past the output",
       {0x04, 0x00, 'a', 0x05, 0x01},
       kCorrupt + "expected copy write of length 5; remaining dst: 3)"},
      // Tag 0xFE: copy2 of len 63 + 1 = 64 at offset 1, declared 10, 1 made.
      {"long copy past the output",
       {0x0A, 0x00, 'a', 0xFE, 0x01, 0x00},
       kCorrupt + "expected copy write of length 64; remaining dst: 9)"},
      // Order inside a copy: a cut copy with offset 0 reports the read...
      {"copy read before offset",
       {0x0A, 0x00, 'a', 0x03, 0x00, 0x00},
       kCorrupt + "expected copy read of length 4; remaining src: 2)"},
      // ...and a bad offset on a copy too long for the output reports the offset.
      {"offset before copy write",
       {0x02, 0x00, 'a', 0xFE, 0x05, 0x00},
       kCorrupt + "expected valid offset but got offset 5; dst position: 1)"},
      // Declares 3: 'a', copy of 4 at offset 1 makes 5 > 3.
      {"copy overruns the declared length",
       {0x03, 0x00, 'a', 0x01, 0x01},
       kCorrupt + "expected copy write of length 4; remaining dst: 2)"},
  };
}

TEST(RawErrors, EachCorruptBlockGivesItsText) {
  for (const auto& c : corrupt_cases()) {
    SCOPED_TRACE(c.name);
    auto buffered = decompress_to_buffer(view(c.block));
    ASSERT_FALSE(buffered.has_value());
    EXPECT_EQ(buffered.error().message, c.message);

    // The caller-sized entry gives the same text (a capacity of 128 covers
    // every declared length above that is not refused first).
    std::vector<uint8_t> out(128);
    auto direct = decompress_raw(view(c.block), out.data(), out.size());
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error().message, c.message);
  }
}

TEST(RawErrors, OutputAreaTooSmall) {
  // Declares 64 bytes (0x40); 63 bytes of room.
  ByteVec block = {0x40, 0x00, 'a'};
  std::vector<uint8_t> out(63);
  auto r = decompress_raw(view(block), out.data(), out.size());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message,
            "snappy: output buffer (size = 63) is smaller than required (size = 64)");

  // 100 input bytes need 32 + 100 + 100 / 6 = 148.
  ByteVec input(100, 'x');
  std::vector<uint8_t> small(147);
  auto c = compress_raw(view(input), small.data(), small.size());
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message,
            "snappy: output buffer (size = 147) is smaller than required (size = 148)");
  std::vector<uint8_t> enough(148);
  EXPECT_TRUE(compress_raw(view(input), enough.data(), enough.size()).has_value());
}

TEST(RawErrors, CompressibleLimit) {
  // 3681400511 + 3681400511 / 6 + 32 = 4294967294, the largest that fits;
  // one more byte makes the worst case 4294967296.
  EXPECT_TRUE(check_compressible(3681400511u).has_value());
  auto over = check_compressible(3681400512u);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message,
            "snappy: input buffer (size = 3681400512) is larger than allowed (size = 4294967295)");
  auto huge = check_compressible(uint64_t{1} << 40);
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().message,
            "snappy: input buffer (size = 1099511627776) is larger than allowed (size = 4294967295)");
}

TEST(RawErrors, PreambleValues) {
  struct Case {
    ByteVec bytes;
    uint32_t length;
    size_t header_size;
  };
  const std::vector<Case> cases = {
      {{0x00}, 0, 1},
      {{0x40}, 64, 1},
      {{0xFE, 0xFF, 0x7F}, 2097150, 3},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 4294967295u, 5},
      // A redundant continuation still counts its bytes.
      {{0x81, 0x00, 0x77}, 1, 2},
  };
  for (const auto& c : cases) {
    auto p = read_preamble(view(c.bytes));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->length, c.length);
    EXPECT_EQ(p->header_size, c.header_size);
  }
}

// A block declaring far more than its body can yield fails with the same
// text as a decode into the full declared length, without allocating it.
TEST(RawErrors, BoundedAllocationKeepsTheTexts) {
  // 5 bytes declaring 4294967295, no elements: nothing to allocate.
  ByteVec bare = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
  EXPECT_EQ(detail::decode_allocation_size(4294967295u, 0), 0u);
  auto r = decompress_to_buffer(view(bare));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message,
            kCorrupt + "header mismatch; expected 4294967295 decompressed bytes but got 0)");

  // The remaining-dst numbers still count from the declared length:
  // 4294967295 - 1 after the literal 'a'.
  ByteVec cut = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 'a', 0xF0, 0x10, 'x'};
  EXPECT_EQ(detail::decode_allocation_size(4294967295u, 5), 5u * 64 / 3);
  r = decompress_to_buffer(view(cut));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message,
            kCorrupt + "expected literal read of length 17; remaining src: 1; remaining dst: 4294967294)");

  // Many long copies run up to the bound, then the block ends short.
  ByteVec runs = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 'a'};
  for (int i = 0; i < 1000; ++i) runs.insert(runs.end(), {0xFE, 0x01, 0x00});
  r = decompress_to_buffer(view(runs));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message,
            kCorrupt + "header mismatch; expected 4294967295 decompressed bytes but got 64001)");
}

// With a declared length small enough to allocate, the bounded and the
// full-size decode give identical results on blocks that overpromise.
TEST(RawErrors, BoundedAndFullSizeDecodesAgree) {
  const uint32_t declared = 3'000'000;  // varint 0xC0 0x8D 0xB7 0x01
  const ByteVec preamble = {0xC0, 0x8D, 0xB7, 0x01};
  std::vector<ByteVec> bodies = {
      {},
      {0x00, 'a'},
      {0x00, 'a', 0xFE, 0x01, 0x00, 0xFE, 0x09, 0x00},
      {0x00, 'a', 0x03, 0x01, 0x00},
      {0x00, 'a', 0xF4, 0x01},
      {0x00, 'a', 0xFE, 0x01, 0x00, 0x01},
  };
  ByteVec long_runs = {0x00, 'z'};
  for (int i = 0; i < 40000; ++i) long_runs.insert(long_runs.end(), {0xFE, 0x01, 0x00});
  bodies.push_back(long_runs);
  std::vector<uint8_t> full(declared);
  for (const auto& body : bodies) {
    ByteVec block = preamble;
    block.insert(block.end(), body.begin(), body.end());
    EXPECT_LE(detail::decode_allocation_size(declared, body.size()), body.size() * 64 / 3);
    auto bounded = decompress_to_buffer(view(block));
    auto direct = decompress_raw(view(block), full.data(), full.size());
    ASSERT_FALSE(bounded.has_value());
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(bounded.error().message, direct.error().message);
  }
}

}  // namespace
}  // namespace snapframe::codec::test
