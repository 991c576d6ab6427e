#include "codec/framing_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "codec/byte_buffer.h"
#include "codec/framing.h"
#include "framing_test_support.h"

namespace snapframe::codec {
namespace {

using testing::ByteVec;
using testing::RecordingSink;

const ByteVec kIdentifier(std::begin(kStreamIdentifier), std::end(kStreamIdentifier));

// Uncompressed sizes of the data chunks in one call's output, each chunk
// checked on the way (checksum, content); the stream identifier must lead the
// first output and appear nowhere else. The content is appended to `content`.
std::vector<size_t> data_chunk_sizes(const ByteVec& output, bool first_output, ByteVec& content) {
  std::vector<size_t> sizes;
  if (output.empty()) return sizes;
  auto chunks = testing::parse_chunks(output);
  EXPECT_TRUE(chunks.has_value());
  if (!chunks) return sizes;
  size_t i = 0;
  if (first_output) {
    EXPECT_EQ(ByteVec(output.begin(), output.begin() + 10), kIdentifier);
    i = 1;
  }
  for (; i < chunks->size(); ++i) {
    auto block = testing::chunk_content((*chunks)[i]);
    EXPECT_TRUE(block.has_value()) << "chunk " << i;
    if (!block) continue;
    sizes.push_back(block->size());
    content.insert(content.end(), block->begin(), block->end());
  }
  return sizes;
}

TEST(FramingWriter, FlushOfAFreshWriterWritesNothing) {
  FramingWriter writer;
  RecordingSink sink;
  ASSERT_TRUE(writer.flush(sink));
  ASSERT_TRUE(writer.feed_input({}, sink));
  ASSERT_TRUE(writer.flush(sink));
  EXPECT_TRUE(sink.pieces.empty());
  EXPECT_FALSE(writer.identifier_written());
}

// Each case feeds pieces of the given sizes, then flushes. Per call: the
// uncompressed sizes of the data chunks that call wrote.
TEST(FramingWriter, ChunkBoundariesFollowTheFeeds) {
  struct Case {
    std::vector<size_t> feeds;
    std::vector<std::vector<size_t>> chunks_per_feed;
    std::vector<size_t> chunks_at_flush;
    size_t pending_before_flush;
  };
  const Case cases[] = {
      {{1}, {{}}, {1}, 1},
      {{65535}, {{}}, {65535}, 65535},
      {{65536}, {{}}, {65536}, 65536},
      {{65537}, {{65536, 1}}, {}, 0},
      {{65536, 65536}, {{}, {65536}}, {65536}, 65536},
      {{10, 70000}, {{}, {65536}}, {4474}, 4474},
      // 10 + 65526 fill the first block; the remaining 134474 bytes are
      // framed straight away as 65536 + 65536 + 3402.
      {{10, 200000}, {{}, {65536, 65536, 65536, 3402}}, {}, 0},
      {{65536, 0, 1}, {{}, {}, {65536}}, {1}, 1},
      {{300000}, {{65536, 65536, 65536, 65536, 37856}}, {}, 0},
  };
  const ByteVec input = testing::compressible_bytes(400000, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.feeds));
    FramingWriter writer;
    RecordingSink sink;
    ByteVec content;
    bool first_output = true;
    auto take_output = [&] {
      ByteVec out = sink.joined();
      sink.clear();
      auto sizes = data_chunk_sizes(out, first_output, content);
      if (!out.empty()) first_output = false;
      return sizes;
    };
    size_t offset = 0;
    for (size_t i = 0; i < c.feeds.size(); ++i) {
      ASSERT_TRUE(writer.feed_input({input.data() + offset, c.feeds[i]}, sink));
      offset += c.feeds[i];
      EXPECT_EQ(take_output(), c.chunks_per_feed[i]) << "feed " << i;
    }
    EXPECT_EQ(writer.pending_size(), c.pending_before_flush);
    ASSERT_TRUE(writer.flush(sink));
    EXPECT_EQ(take_output(), c.chunks_at_flush);
    EXPECT_EQ(writer.pending_size(), 0u);
    EXPECT_EQ(content, ByteVec(input.begin(), input.begin() + offset));
  }
}

TEST(FramingWriter, EveryPieceIsItsOwnWrite) {
  FramingWriter writer;
  RecordingSink sink;
  const ByteVec input = testing::compressible_bytes(65536 + 100, 8);
  ASSERT_TRUE(writer.feed_input(input, sink));
  ASSERT_EQ(sink.pieces.size(), 5u);  // identifier, then header and body twice
  EXPECT_EQ(sink.pieces[0], kIdentifier);
  for (size_t i : {1, 3}) {
    ASSERT_EQ(sink.pieces[i].size(), 8u);
    const auto& h = sink.pieces[i];
    EXPECT_EQ(uint32_t(h[1] | h[2] << 8 | h[3] << 16), 4 + sink.pieces[i + 1].size());
  }
}

TEST(FramingWriter, IncompressibleBlocksGoOutRawFromTheCallersBytes) {
  FramingWriter writer;
  RecordingSink sink;
  const ByteVec input = testing::random_bytes(150000, 9);
  ASSERT_TRUE(writer.feed_input(input, sink));
  auto chunks = testing::parse_chunks(sink.joined());
  ASSERT_TRUE(chunks.has_value());
  ASSERT_EQ(chunks->size(), 4u);
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ((*chunks)[i].type, 0x01);
  // No copy: the bodies are the caller's memory.
  EXPECT_EQ(sink.piece_addresses[2], input.data());
  EXPECT_EQ(sink.piece_addresses[4], input.data() + 65536);
  EXPECT_EQ(sink.piece_addresses[6], input.data() + 131072);
}

TEST(FramingWriter, ZerosAreCompressed) {
  FramingWriter writer;
  RecordingSink sink;
  ASSERT_TRUE(writer.feed_input(ByteVec(65536, 0), sink));
  ASSERT_TRUE(writer.flush(sink));
  auto chunks = testing::parse_chunks(sink.joined());
  ASSERT_TRUE(chunks.has_value());
  ASSERT_EQ(chunks->size(), 2u);
  const auto& c = (*chunks)[1];
  EXPECT_EQ(c.type, 0x00);
  EXPECT_EQ(c.length, 4 + c.body.size());
  EXPECT_LT(c.body.size(), 65536u - 65536u / 8);
  EXPECT_EQ(c.checksum, 0x2BCBD059u);  // masked CRC-32C of 65536 zero bytes
  EXPECT_EQ(testing::chunk_content(c), ByteVec(65536, 0));
}

// Three bytes cannot shrink (the raw form alone takes 5), so the chunk is
// type 0x01; every byte of it is known.
TEST(FramingWriter, SmallChunkFieldByField) {
  FramingWriter writer;
  RecordingSink sink;
  const ByteVec abc = {'a', 'b', 'c'};
  ASSERT_TRUE(writer.feed_input(abc, sink));
  EXPECT_TRUE(sink.pieces.empty());
  ASSERT_TRUE(writer.flush(sink));
  const ByteVec expected = {0xFF, 0x06, 0x00, 0x00, 's', 'N', 'a', 'P', 'p', 'Y',  // identifier
                            0x01, 0x07, 0x00, 0x00,  // type, length 4 + 3
                            0x6E, 0x57, 0xF1, 0x21,  // masked CRC-32C of "abc", 0x21F1576E
                            'a', 'b', 'c'};
  EXPECT_EQ(sink.joined(), expected);
  EXPECT_TRUE(writer.identifier_written());
}

// Compression that saves less than an eighth is not worth it: blocks whose
// best raw form is just over n - n/8 bytes go out uncompressed.
TEST(FramingWriter, CompressedOnlyWhenItSavesAnEighth) {
  for (size_t repeated : {0, 4096, 8192, 12288, 65536}) {
    ByteVec block = testing::random_bytes(65536, 10);
    std::fill(block.begin(), block.begin() + repeated, 0);
    FramingWriter writer;
    RecordingSink sink;
    ASSERT_TRUE(writer.feed_input(block, sink));
    ASSERT_TRUE(writer.flush(sink));
    const auto& header = sink.pieces.at(1);
    const size_t raw_length = max_compressed_length(65536);
    ByteVec raw(raw_length);
    auto n = compress_raw(block, raw.data(), raw.size());
    ASSERT_TRUE(n);
    EXPECT_EQ(header[0], *n < 65536 - 8192 ? 0x00 : 0x01) << repeated;
  }
}

class RefusingSink : public FrameSink {
 public:
  explicit RefusingSink(int accepted) : accepted_(accepted) {}
  bool write(Bytes) override { return accepted_-- > 0; }

 private:
  int accepted_;
};

TEST(FramingWriter, ARefusedWriteIsAnError) {
  const ByteVec input = testing::random_bytes(70000, 11);
  for (int accepted : {0, 1, 2}) {
    FramingWriter writer;
    RefusingSink sink(accepted);
    auto result = writer.feed_input(input, sink);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kSinkRefusedText);
  }
}

// A sink over one growing buffer that lends the writer room at its end, as
// the Compressor's and the stream pipeline's sinks do.
class LendingSink : public FrameSink {
 public:
  bool write(Bytes piece) override {
    if (piece.data() == lent_) ++in_place;
    lent_ = nullptr;
    return bytes.append(piece.data(), piece.size());
  }
  uint8_t* append_buffer(size_t n) override {
    EXPECT_GE(n, kMaxChunkRoom);
    lent_ = bytes.append_room(n);
    return lent_;
  }
  ByteVec joined() const { return ByteVec(bytes.data(), bytes.data() + bytes.size()); }

  ByteBuffer bytes;
  size_t in_place = 0;

 private:
  uint8_t* lent_ = nullptr;
};

// A sink that lends room gets the same stream, each chunk compressed (or
// stored) straight into its memory and taken there without a copy.
TEST(FramingWriter, LentRoomGivesTheSameStreamInPlace) {
  const ByteVec mixed = [] {
    ByteVec v = testing::compressible_bytes(200'000, 12);
    const ByteVec noise = testing::random_bytes(140'000, 13);
    v.insert(v.end(), noise.begin(), noise.end());
    return v;
  }();
  for (size_t feed : {size_t{1000}, size_t{65536}, size_t{100'000}, mixed.size()}) {
    SCOPED_TRACE(feed);
    FramingWriter plain_writer, lending_writer;
    RecordingSink plain;
    LendingSink lending;
    for (size_t at = 0; at < mixed.size(); at += feed) {
      const Bytes piece(mixed.data() + at, std::min(feed, mixed.size() - at));
      ASSERT_TRUE(plain_writer.feed_input(piece, plain));
      ASSERT_TRUE(lending_writer.feed_input(piece, lending));
    }
    ASSERT_TRUE(plain_writer.flush(plain));
    ASSERT_TRUE(lending_writer.flush(lending));
    EXPECT_EQ(lending.joined(), plain.joined());
    auto chunks = testing::parse_chunks(lending.joined());
    ASSERT_TRUE(chunks.has_value());
    EXPECT_EQ(lending.in_place, chunks->size() - 1);  // every data chunk
  }
}

}  // namespace
}  // namespace snapframe::codec
