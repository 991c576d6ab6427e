// The pushed reader against the pulling FramingReader: fed in pieces of any
// size, it yields the same blocks and the same failure, each block as soon
// as its chunk is complete, and a refused header as soon as it is in.

#include "wasm/pushed_reader.h"

#include <gtest/gtest.h>

#include "../codec/framing_test_support.h"

namespace snapframe::wasm {
namespace {

using codec::testing::ByteVec;
using codec::testing::FrameBuilder;
using codec::testing::ReadOutcome;
using codec::testing::compressible_bytes;
using codec::testing::random_bytes;
using codec::testing::read_stream;

// The ReadOutcome has the form read_stream gives for the pulling reader, so the two can be
// compared field by field; blocks yielded before a failure stay in it.
struct PushedOutcome {
  ReadOutcome read;
  // For each block, how many input bytes had been fed when it came out.
  std::vector<size_t> fed_at;
};

PushedOutcome push_stream(const ByteVec& stream, size_t piece) {
  PushedReader reader;
  PushedOutcome outcome;
  size_t fed = 0;
  // Takes blocks until the reader has none left to give. True means it wants more input, false
  // that it failed and the error is recorded.
  auto drain = [&](bool at_end) {
    for (;;) {
      auto block = reader.next_block(at_end);
      if (!block) {
        outcome.read.error = block.error().message;
        return false;
      }
      // An empty block stands for nothing more yet, not for data, so it is not recorded.
      if (block->empty()) return true;
      outcome.read.blocks.emplace_back(block->begin(), block->end());
      outcome.fed_at.push_back(fed);
    }
  };
  while (fed < stream.size()) {
    const size_t n = std::min(piece, stream.size() - fed);
    EXPECT_TRUE(reader.feed({stream.data() + fed, n}));
    // Counted before draining, so fed_at includes the piece that completed the block.
    fed += n;
    if (!drain(false)) return outcome;
  }
  // With no more input to come, an incomplete chunk turns from a reason to wait into an error.
  drain(true);
  return outcome;
}

std::vector<std::pair<const char*, ByteVec>> streams() {
  const ByteVec text = compressible_bytes(200000, 1);
  const ByteVec noise = random_bytes(70000, 2);
  codec::FramingWriter writer;
  codec::testing::RecordingSink sink;
  EXPECT_TRUE(writer.feed_input(text, sink));
  EXPECT_TRUE(writer.feed_input(noise, sink));
  EXPECT_TRUE(writer.flush(sink));
  const ByteVec written = sink.joined();
  // The second copy brings its own identifier, which then sits in mid-stream.
  ByteVec twice = written;
  twice.insert(twice.end(), written.begin(), written.end());
  const ByteVec block(text.begin(), text.begin() + 5000);
  ByteVec cut = written;
  cut.resize(cut.size() - 7);
  // No expected results are listed, as the pulling reader supplies them. Two cases sit on either
  // side of the chunk length limit: 76490 bytes of padding, and a data header claiming 76491.
  return {
      {"written by the framing writer", written},
      {"two streams in a row", twice},
      {"padding, skippable chunks, empty data chunks",
       FrameBuilder().identifier().chunk(0xFE, ByteVec(300)).uncompressed(block).chunk(0x80, {1, 2})
           .uncompressed({}).compressed(block).chunk(0xFE, ByteVec(76490)).bytes()},
      {"cut inside a chunk", cut},
      {"no identifier", FrameBuilder().uncompressed(block).bytes()},
      {"a reserved chunk type", FrameBuilder().identifier().uncompressed(block).header(0x02, 9000).bytes()},
      {"a chunk length over the limit", FrameBuilder().identifier().header(0x00, 76491).bytes()},
      {"a bad checksum", FrameBuilder().identifier().uncompressed_with_checksum(block, 7).bytes()},
      {"a bad identifier body", FrameBuilder().chunk(0xFF, {'s', 'N', 'a', 'P', 'p', 'X'}).bytes()},
  };
}

TEST(PushedReader, GivesThePullingReadersBlocksAndFailureInAnySplit) {
  for (const auto& [name, stream] : streams()) {
    const ReadOutcome pulled = read_stream(stream, stream.size() + 1);
    // One-byte pieces split every header and body, while size() + 1 hands over the whole stream in
    // a single feed.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{1000}, size_t{65536}, stream.size() + 1}) {
      const PushedOutcome pushed = push_stream(stream, piece);
      EXPECT_EQ(pushed.read.blocks, pulled.blocks) << name << ", pieces of " << piece;
      EXPECT_EQ(pushed.read.error, pulled.error) << name << ", pieces of " << piece;
    }
  }
}

TEST(PushedReader, YieldsEachBlockOnceItsChunkIsIn) {
  const ByteVec a = compressible_bytes(1000, 3);
  const ByteVec b = random_bytes(2000, 4);
  FrameBuilder frames;
  frames.identifier().compressed(a);
  const size_t first_end = frames.bytes().size();
  frames.chunk(0xFE, ByteVec(50)).uncompressed(b).chunk(0xFE, ByteVec(50));
  // Takes off the trailing padding chunk, a 4-byte header plus 50 bytes, which leaves the offset
  // where b's chunk ends; its block is due there, not after the padding.
  const size_t second_end = frames.bytes().size() - 54;
  // Single-byte pieces make fed_at exact to the byte.
  const PushedOutcome pushed = push_stream(frames.bytes(), 1);
  ASSERT_EQ(pushed.read.blocks.size(), 2u);
  EXPECT_EQ(pushed.fed_at, (std::vector<size_t>{first_end, second_end}));
  EXPECT_FALSE(pushed.read.error);
}

TEST(PushedReader, ReportsARefusedHeaderWithoutWaitingForItsBody) {
  PushedReader reader;
  // The header claims 60000 body bytes and none are fed, so with at_end false the error can only
  // come from the header itself.
  const ByteVec stream = FrameBuilder().identifier().header(0x02, 60000).bytes();
  ASSERT_TRUE(reader.feed(stream));
  auto block = reader.next_block(false);
  ASSERT_FALSE(block);
  EXPECT_EQ(block.error().message, "snappy: corrupt input (unsupported chunk type: 2)");
}

TEST(PushedReader, WaitsForACutChunkUntilTheEnd) {
  const ByteVec stream = FrameBuilder().identifier().uncompressed(random_bytes(100, 5)).bytes();
  PushedReader reader;
  // Everything but the last body byte: the reader must not fail while more may come, and the same
  // state becomes an error once at_end is true.
  ASSERT_TRUE(reader.feed({stream.data(), stream.size() - 1}));
  auto waiting = reader.next_block(false);
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(waiting->empty());
  auto ended = reader.next_block(true);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, "failed to fill whole buffer");
}

}  // namespace
}  // namespace snapframe::wasm
