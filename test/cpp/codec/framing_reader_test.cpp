/*
 * Feeds framed streams, put together chunk by chunk, to the framing reader and checks the blocks
 * that come out and the text of the error, if there is one. A shared helper drains each stream in
 * reads of a given size and returns both results. Most tests repeat the same bytes at several read
 * sizes, since a header, checksum or body that arrives split must not change the outcome. Accepted
 * streams come first, then a table of malformed ones, and last the rule that a failure does not
 * take back blocks already read.
 */
#include "codec/framing_reader.h"

#include <gtest/gtest.h>

#include "framing_test_support.h"

namespace snapframe::codec {
namespace {

using testing::ByteVec;
using testing::FrameBuilder;
using testing::read_stream;

// Read sizes that put every field across a read boundary, and one that
// hands over everything at once.
constexpr size_t kPieces[] = {1, 3, 7, 1 << 20};

// Takes the first part by value, so the caller's copy is unchanged and can be compared again
// later.
ByteVec concat(ByteVec a, const ByteVec& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// No bytes at all is a valid stream, not a truncated one: a missing identifier is an error only
// once some other chunk or a partial header turns up.
TEST(FramingReader, EmptyInputAndIdentifierOnlyAreEmptyStreams) {
  for (size_t piece : kPieces) {
    auto empty = read_stream({}, piece);
    EXPECT_EQ(empty.error, std::nullopt);
    EXPECT_TRUE(empty.blocks.empty());
    auto identifier_only = read_stream(FrameBuilder().identifier().bytes(), piece);
    EXPECT_EQ(identifier_only.error, std::nullopt);
    EXPECT_TRUE(identifier_only.blocks.empty());
  }
}

TEST(FramingReader, YieldsOneBlockPerDataChunk) {
  // 65,536 bytes is the most one data chunk may hold, so the first and last chunks sit exactly on
  // the limit, one compressed and one stored. The short chunks between them show that blocks are
  // not merged or padded.
  const ByteVec text = testing::compressible_bytes(65536, 1);
  const ByteVec noise = testing::random_bytes(1000, 2);
  const ByteVec stream = FrameBuilder().identifier().compressed(text).uncompressed(noise)
                             .compressed({'x'}).uncompressed(ByteVec(65536, 7)).bytes();
  for (size_t piece : kPieces) {
    auto outcome = read_stream(stream, piece);
    EXPECT_EQ(outcome.error, std::nullopt);
    // An assertion, not an expectation, because the indexing below would run past the end if
    // blocks were missing.
    ASSERT_EQ(outcome.blocks.size(), 4u);
    EXPECT_EQ(outcome.blocks[0], text);
    EXPECT_EQ(outcome.blocks[1], noise);
    EXPECT_EQ(outcome.blocks[2], ByteVec{'x'});
    EXPECT_EQ(outcome.blocks[3], ByteVec(65536, 7));
  }
}

TEST(FramingReader, SkipsPaddingSkippableAndEmptyChunks) {
  const ByteVec a = {'a', 'b', 'c'}, b = testing::compressible_bytes(5000, 3);
  // Of these eleven chunks only two carry data. The empty data chunks must be passed over inside
  // the reader: an empty block is how it reports the end of the stream, so handing one out would
  // hide everything after it.
  const ByteVec stream = FrameBuilder()
                             .identifier()
                             .chunk(0xFE, ByteVec(100, 0))
                             .uncompressed(a)
                             .chunk(0x80, {})
                             .chunk(0xFD, ByteVec(76490, 0xAA))  // the largest length allowed
                             .uncompressed({})                   // decodes to nothing
                             .compressed({})                     // the raw block 00
                             .identifier()                       // allowed again
                             .chunk(0x9C, {1, 2, 3})
                             .compressed(b)
                             .chunk(0xFE, {})
                             .bytes();
  for (size_t piece : kPieces) {
    auto outcome = read_stream(stream, piece);
    EXPECT_EQ(outcome.error, std::nullopt);
    ASSERT_EQ(outcome.blocks.size(), 2u);
    EXPECT_EQ(outcome.blocks[0], a);
    EXPECT_EQ(outcome.blocks[1], b);
  }
}

TEST(FramingReader, ConcatenatedStreamsReadAsOne) {
  // The first stream needs two chunks, since 70,000 bytes is one full block of 65,536 and a
  // remainder of 4,464.
  const ByteVec a = testing::compressible_bytes(70000, 4), b = testing::random_bytes(300, 5);
  const ByteVec first = FrameBuilder().identifier().compressed({a.begin(), a.begin() + 65536})
                            .uncompressed({a.begin() + 65536, a.end()}).bytes();
  const ByteVec second = FrameBuilder().identifier().uncompressed(b).bytes();
  // Reads of 5 bytes do not line up with the 4-byte chunk headers, so the second stream's
  // identifier is not met at a convenient boundary by design of the reads.
  auto outcome = read_stream(concat(first, second), 5);
  EXPECT_EQ(outcome.error, std::nullopt);
  EXPECT_EQ(outcome.joined(), concat(a, b));
}

// The failure each hand-made stream must end in, whatever the read sizes.
TEST(FramingReader, RejectsMalformedStreamsWithExactTexts) {
  const ByteVec abc = {'a', 'b', 'c'};
  const uint32_t abc_crc = 0x21F1576E;  // 569464686, masked CRC-32C of "abc"
  // Each case starts from its own new builder that already holds the identifier, so the failure
  // comes from the chunk under test.
  auto stream = [] { return FrameBuilder().identifier(); };
  struct Case {
    const char* name;
    ByteVec bytes;
    std::string message;
  };
  // Several cases break two rules at once, and the expected text fixes which check comes first. A
  // header call writes only the type and length, so a case built with it shows what is judged
  // before the body is read. In the truncated cases the length promises more than follows: 7 is a
  // 4-byte checksum and 3 data bytes, of which one is present. In the varint cases each byte gives
  // 7 bits, lowest first, so 81 80 04 is 1 + 0 + 4 x 16,384 = 65,537, while five FF bytes all say
  // that another byte follows and so never finish.
  const Case cases[] = {
      // The first chunk must be the identifier; its type is judged before its length.
      {"compressed first", FrameBuilder().compressed(abc).bytes(),
       "snappy: corrupt input (expected stream header but got unexpected chunk type byte 0)"},
      {"padding first", FrameBuilder().chunk(0xFE, {}).identifier().bytes(),
       "snappy: corrupt input (expected stream header but got unexpected chunk type byte 254)"},
      {"long chunk first", FrameBuilder().header(0x01, 0xFFFFFF).bytes(),
       "snappy: corrupt input (expected stream header but got unexpected chunk type byte 1)"},
      {"identifier body", FrameBuilder().chunk(0xFF, {0x00, 0x41, 0x42, 0x27, 0x5C, 0x0A}).bytes(),
       R"(snappy: corrupt input (expected sNaPpY stream header but got \x00AB\'\\\n))"},
      {"identifier case", stream().uncompressed(abc).chunk(0xFF, {'s', 'n', 'a', 'p', 'p', 'y'}).bytes(),
       "snappy: corrupt input (expected sNaPpY stream header but got snappy)"},
      {"identifier length 5", FrameBuilder().chunk(0xFF, {'s', 'N', 'a', 'P', 'p'}).bytes(),
       "snappy: corrupt input (invalid stream header length: 5)"},
      // The length is judged before the body is read, so no body is needed.
      {"later identifier length 7", stream().header(0xFF, 7).bytes(),
       "snappy: corrupt input (invalid stream header length: 7)"},
      // Over 76490 fails whatever the type, before the type's own rules.
      {"identifier over limit", FrameBuilder().header(0xFF, 76491).bytes(),
       "snappy: corrupt input (unsupported chunk length: 76491)"},
      {"compressed over limit", stream().header(0x00, 76491).bytes(),
       "snappy: corrupt input (unsupported chunk length: 76491)"},
      {"skippable over limit", stream().header(0x80, 76491).bytes(),
       "snappy: corrupt input (unsupported chunk length: 76491)"},
      {"padding at 2^24 - 1", stream().header(0xFE, 0xFFFFFF).bytes(),
       "snappy: corrupt input (unsupported chunk length: 16777215)"},
      {"reserved type 2", stream().chunk(0x02, abc).bytes(),
       "snappy: corrupt input (unsupported chunk type: 2)"},
      {"reserved type 127", stream().uncompressed(abc).chunk(0x7F, {}).bytes(),
       "snappy: corrupt input (unsupported chunk type: 127)"},
      // Data chunks shorter than their checksum.
      {"compressed length 3", stream().chunk(0x00, {1, 2, 3}).bytes(),
       "snappy: corrupt input (unsupported chunk length: 3)"},
      {"uncompressed length 0", stream().chunk(0x01, {}).bytes(),
       "snappy: corrupt input (unsupported chunk length: 0)"},
      // Checksums: the stored value, then the one computed, in decimal.
      {"uncompressed checksum", stream().uncompressed_with_checksum(abc, 0x01020304).bytes(),
       "snappy: corrupt input (bad checksum; expected: 16909060, got: 569464686)"},
      {"compressed checksum",
       stream().compressed_body(abc_crc + 1, testing::oracle_compress(abc)).bytes(),
       "snappy: corrupt input (bad checksum; expected: 569464687, got: 569464686)"},
      // Cut short.
      {"cut first header", {0xFF, 0x06}, "failed to fill whole buffer"},
      {"cut identifier body", {0xFF, 0x06, 0x00, 0x00, 's', 'N', 'a'}, "failed to fill whole buffer"},
      {"cut later header", stream().raw({0x01, 0x07, 0x00}).bytes(), "failed to fill whole buffer"},
      {"cut checksum", stream().header(0x01, 7).raw({0x6E, 0x57}).bytes(),
       "failed to fill whole buffer"},
      {"cut uncompressed body", stream().header(0x01, 7).raw(FrameBuilder::le32(abc_crc)).raw({'a'}).bytes(),
       "failed to fill whole buffer"},
      {"cut compressed body", stream().header(0x00, 9).raw(FrameBuilder::le32(abc_crc)).raw({0x03}).bytes(),
       "failed to fill whole buffer"},
      {"cut skippable body", stream().header(0x99, 10).raw({1, 2, 3}).bytes(),
       "failed to fill whole buffer"},
      // An uncompressed body over 65536: judged once the checksum is read,
      // so the body need not be present, and a cut checksum wins.
      {"uncompressed body 65537", stream().header(0x01, 4 + 65537).raw(FrameBuilder::le32(0)).bytes(),
       "snappy: corrupt input (unsupported chunk length: 65537)"},
      {"uncompressed body 65537, cut checksum", stream().header(0x01, 4 + 65537).raw({0, 0}).bytes(),
       "failed to fill whole buffer"},
      // Compressed bodies: checksum and body are read before the preamble is
      // judged. 65537 is the varint 81 80 04.
      {"declares 65537", stream().compressed_body(0, {0x81, 0x80, 0x04, 0x00}).bytes(),
       "snappy: corrupt input (unsupported chunk length: 65537)"},
      {"declares 65537, cut body", stream().header(0x00, 4 + 10).raw(FrameBuilder::le32(0)).raw({0x81, 0x80, 0x04}).bytes(),
       "failed to fill whole buffer"},
      {"preamble not a varint", stream().compressed_body(0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).bytes(),
       "snappy: corrupt input (invalid header)"},
      // FF FF FF FF 1F = 2^33 - 1.
      {"preamble over 2^32 - 1", stream().compressed_body(0, {0xFF, 0xFF, 0xFF, 0xFF, 0x1F}).bytes(),
       "snappy: input buffer (size = 8589934591) is larger than allowed (size = 4294967295)"},
      {"empty raw block", stream().compressed_body(0, {}).bytes(), "snappy: corrupt input (invalid header)"},
      // Preamble 5, then a 3-byte literal (tag 0x08): the raw decoder's text.
      {"raw block too short", stream().compressed_body(0, {0x05, 0x08, 'a', 'b', 'c'}).bytes(),
       "snappy: corrupt input (header mismatch; expected 5 decompressed bytes but got 3)"},
  };
  for (const auto& c : cases) {
    for (size_t piece : kPieces) {
      // Names the case and read size in a failure message, as all the cases share the one
      // expectation below.
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(piece));
      auto outcome = read_stream(c.bytes, piece);
      // The error is optional and an empty one equals no string, so a stream that is wrongly
      // accepted fails here too. The whole text is compared, so rewording a message in the codec
      // means changing this table.
      EXPECT_EQ(outcome.error, c.message);
    }
  }
}

TEST(FramingReader, BlocksBeforeAFailureAreDelivered) {
  const ByteVec abc = {'a', 'b', 'c'};
  // The good chunk is followed by one of a reserved type, with reads of a single byte. The block
  // must be handed out before the next header is judged.
  auto outcome = read_stream(FrameBuilder().identifier().uncompressed(abc).chunk(0x02, {}).bytes(), 1);
  ASSERT_EQ(outcome.blocks.size(), 1u);
  EXPECT_EQ(outcome.blocks[0], abc);
  // The failure is still reported, so a caller that has received blocks cannot take them for the
  // whole stream.
  EXPECT_EQ(outcome.error, "snappy: corrupt input (unsupported chunk type: 2)");
}

}  // namespace
}  // namespace snapframe::codec
