#include "codec/framed_size.h"

#include <gtest/gtest.h>

#include "codec/framing_writer.h"
#include "framing_test_support.h"

namespace snapframe::codec {
namespace {

using testing::ByteVec;
using testing::FrameBuilder;

uint64_t count_in_pieces(const ByteVec& stream, size_t piece) {
  FramedSizeCounter counter;
  for (size_t at = 0; at < stream.size(); at += piece) {
    counter.feed({stream.data() + at, std::min(piece, stream.size() - at)});
  }
  return counter.total();
}

ByteVec concat(ByteVec a, const ByteVec& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FramedSizeCounter, ValidStreamsCountExactlyInAnySplit) {
  ByteVec input = testing::compressible_bytes(200000, 1);
  input = concat(input, testing::random_bytes(70000, 2));  // stored as 0x01 chunks
  input.insert(input.end(), 65536, 0);
  FramingWriter writer;
  testing::RecordingSink sink;
  ASSERT_TRUE(writer.feed_input(input, sink));
  ASSERT_TRUE(writer.flush(sink));
  // Padding, skippable chunks, a second identifier and empty data chunks
  // count for nothing.
  const ByteVec extras = FrameBuilder().chunk(0xFE, ByteVec(300, 0)).chunk(0x80, {1, 2}).identifier()
                             .uncompressed({}).compressed({}).compressed({'x', 'y'}).bytes();
  const ByteVec stream = concat(sink.joined(), extras);
  for (size_t piece : {size_t{1}, size_t{3}, size_t{13}, size_t{4096}, stream.size()}) {
    EXPECT_EQ(count_in_pieces(stream, piece), input.size() + 2) << "pieces of " << piece;
  }
  EXPECT_EQ(count_in_pieces({}, 1), 0u);
}

TEST(FramedSizeCounter, StopsAtTheFirstChunkAReaderRefuses) {
  const ByteVec good = FrameBuilder().identifier().uncompressed(ByteVec(1000, 'a')).bytes();
  const ByteVec after = FrameBuilder().uncompressed(ByteVec(500, 'b')).bytes();
  const ByteVec refused[] = {
      FrameBuilder().chunk(0x02, {1}).bytes(),                            // unsupported type
      FrameBuilder().header(0xFD, 76491).bytes(),                         // too long
      FrameBuilder().header(0x01, 65541).raw(ByteVec(65541, 0)).bytes(),  // body over 65,536
      FrameBuilder().chunk(0x00, {0, 0, 0, 0}).bytes(),                   // no preamble
      FrameBuilder().compressed_body(0, {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}).bytes(),  // bad varint
      FrameBuilder().compressed_body(0, {0x81, 0x80, 0x04}).bytes(),      // declares 65,537
      FrameBuilder().chunk(0xFF, {'s', 'N', 'a'}).bytes(),                // short identifier
  };
  for (const ByteVec& bad : refused) {
    EXPECT_EQ(count_in_pieces(concat(concat(good, bad), after), 1), 1000u);
  }
  // A data chunk counts once its opening bytes are in, its body need not be.
  const ByteVec whole = concat(good, after);
  EXPECT_EQ(count_in_pieces({whole.begin(), whole.end() - 1}, 7), 1500u);
  EXPECT_EQ(count_in_pieces({whole.begin(), whole.end() - 506}, 7), 1000u);  // inside its header
  // Data before any stream identifier is refused as well.
  EXPECT_EQ(count_in_pieces(after, 3), 0u);
}

TEST(FramedSizeCounter, CompressedChunksCountNoMoreThanTheirBodiesCanHold) {
  // Each chunk declares 65,536 bytes but carries 10 bytes of elements,
  // which decode to 213 bytes at most.
  ByteVec body = {0x80, 0x80, 0x04};
  body.resize(body.size() + 10, 0);
  FrameBuilder builder;
  builder.identifier();
  for (int i = 0; i < 100; ++i) builder.compressed_body(0, body);
  EXPECT_EQ(count_in_pieces(builder.bytes(), 5), 100u * 213u);
  // A truthful preamble counts as declared.
  EXPECT_EQ(count_in_pieces(FrameBuilder().identifier().compressed(ByteVec(65536, 'z')).bytes(), 2), 65536u);
}

}  // namespace
}  // namespace snapframe::codec
