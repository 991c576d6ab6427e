/*
 * Feeds input to a FramingWriter in pieces, joins what the sink received into one stream, and
 * expects a FramingReader to give the same bytes back. The split test also runs that stream
 * through the test-side parser, so a layout or checksum mistake shared by writer and reader still
 * shows. Write sizes shift block boundaries; read sizes decide which chunk fields straddle two
 * reads.
 */
#include <gtest/gtest.h>

#include "codec/framing_reader.h"
#include "codec/framing_writer.h"
#include "framing_test_support.h"

namespace snapframe::codec {
namespace {

using testing::ByteVec;

// A piece of 0 would loop forever on non-empty input.
ByteVec write_in_pieces(const ByteVec& input, size_t piece, CompressLevel level = CompressLevel::fast) {
  FramingWriter writer(level);
  testing::RecordingSink sink;
  for (size_t at = 0; at < input.size(); at += piece) {
    const size_t n = std::min(piece, input.size() - at);
    EXPECT_TRUE(writer.feed_input({input.data() + at, n}, sink));
  }
  // Feeding can leave a tail pending: 380000 bytes in 1000-byte pieces leave 52320 after five
  // 65536-byte blocks.
  EXPECT_TRUE(writer.flush(sink));
  return sink.joined();
}

// Mixed content so that both chunk types occur in one stream.
ByteVec mixed_input() {
  ByteVec out = testing::compressible_bytes(150000, 1);
  ByteVec noise = testing::random_bytes(160000, 2);
  // 160000 random bytes exceed two full blocks, so at least one block is pure noise wherever the
  // boundaries fall.
  out.insert(out.end(), noise.begin(), noise.end());
  out.insert(out.end(), 70000, 0);
  return out;
}

TEST(FramingRoundTrip, AnySplitReadsBack) {
  const ByteVec input = mixed_input();
  for (size_t write_piece : {1, 7, 1000, 65535, 65536, 65537, 100000, 1 << 20}) {
    SCOPED_TRACE("writes of " + std::to_string(write_piece));
    const ByteVec framed = write_in_pieces(input, write_piece);
    for (size_t read_piece : {1, 4, 8, 4096, 1 << 20}) {
      if (write_piece == 1 && read_piece == 1) continue;  // slow and adds nothing
      auto outcome = testing::read_stream(framed, read_piece);
      ASSERT_EQ(outcome.error, std::nullopt) << "reads of " << read_piece;
      ASSERT_EQ(outcome.joined(), input) << "reads of " << read_piece;
    }
    // And the independent parser agrees, chunk by chunk.
    auto chunks = testing::parse_chunks(framed);
    ASSERT_TRUE(chunks.has_value());
    ByteVec content;
    bool saw_compressed = false, saw_uncompressed = false;
    // Chunk 0 is the stream identifier, which chunk_content would reject.
    for (size_t i = 1; i < chunks->size(); ++i) {
      auto block = testing::chunk_content((*chunks)[i]);
      ASSERT_TRUE(block.has_value());
      content.insert(content.end(), block->begin(), block->end());
      saw_compressed |= (*chunks)[i].type == 0x00;
      saw_uncompressed |= (*chunks)[i].type == 0x01;
    }
    EXPECT_EQ(content, input);
    EXPECT_TRUE(saw_compressed && saw_uncompressed);
  }
}

// The writer's level reaches every chunk: each level's stream reads back,
// and a slower level's is smaller.
TEST(FramingRoundTrip, EveryLevelReadsBack) {
  const ByteVec input = mixed_input();
  // Lets the first level pass; kCompressLevels must then run in order of strictly shrinking
  // output.
  size_t previous = SIZE_MAX;
  for (CompressLevel level : kCompressLevels) {
    SCOPED_TRACE(std::string(compress_level_name(level)));
    const ByteVec framed = write_in_pieces(input, 100000, level);
    auto outcome = testing::read_stream(framed, 4096);
    ASSERT_EQ(outcome.error, std::nullopt);
    ASSERT_EQ(outcome.joined(), input);
    EXPECT_LT(framed.size(), previous);
    previous = framed.size();
  }
}

// With no feeds and nothing pending, flush must not even write the identifier.
TEST(FramingRoundTrip, EmptyInputFramesToNothing) {
  EXPECT_TRUE(write_in_pieces({}, 1).empty());
}

}  // namespace
}  // namespace snapframe::codec
