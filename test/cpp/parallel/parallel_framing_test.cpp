// The parallel framing writer and reader against the one-thread ones: the
// same bytes for every thread count and every way the input arrives, the
// same failures after the same delivered bytes, bounded look-ahead.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../codec/framing_test_support.h"
#include "codec/framing.h"
#include "codec/framing_reader.h"
#include "codec/framing_writer.h"
#include "parallel/parallel_reader.h"
#include "parallel/parallel_writer.h"
#include "runtime/runtime.h"

namespace snapframe::parallel {
namespace {

using codec::Bytes;
using codec::testing::ByteVec;

class KeepingSink final : public BufferSink {
 public:
  bool take(codec::ByteBuffer bytes) override {
    if (refuse_after && taken.size() == *refuse_after) return false;
    taken.emplace_back(bytes.data(), bytes.data() + bytes.size());
    return true;
  }
  ByteVec joined() const {
    ByteVec out;
    for (const auto& piece : taken) out.insert(out.end(), piece.begin(), piece.end());
    return out;
  }
  std::vector<ByteVec> taken;
  std::optional<size_t> refuse_after;
};

// Input runs of the given sizes, cycled until the data is used up.
std::vector<Bytes> cut(const ByteVec& data, const std::vector<size_t>& sizes) {
  std::vector<Bytes> runs;
  size_t at = 0;
  for (size_t i = 0; at < data.size(); ++i) {
    const size_t n = std::min(sizes[i % sizes.size()], data.size() - at);
    runs.emplace_back(data.data() + at, n);
    at += n;
  }
  return runs;
}

ByteVec one_thread_framing(const std::vector<Bytes>& runs) {
  codec::testing::RecordingSink sink;
  codec::FramingWriter writer;
  for (Bytes run : runs) EXPECT_TRUE(writer.feed_input(run, sink));
  EXPECT_TRUE(writer.flush(sink));
  return sink.joined();
}

// Each run is copied into memory of its own that only the writer keeps, as
// a stream's chunks are; every `drain_every` runs the writer is drained.
ByteVec parallel_framing(const std::vector<Bytes>& runs, size_t threads, size_t drain_every = 0,
                         size_t groups_per_thread = kGroupsPerThread, size_t blocks_in_place = kBlocksPerGroup) {
  KeepingSink sink;
  ParallelFramingWriter writer(threads, codec::CompressLevel::fast, groups_per_thread, blocks_in_place);
  for (size_t i = 0; i < runs.size(); ++i) {
    auto owned = std::make_shared<ByteVec>(runs[i].begin(), runs[i].end());
    EXPECT_TRUE(writer.feed_input(*owned, owned, sink));
    if (drain_every != 0 && i % drain_every == 0) {
      EXPECT_TRUE(writer.drain(sink));
      EXPECT_FALSE(writer.in_flight());
    }
  }
  EXPECT_TRUE(writer.flush(sink));
  return sink.joined();
}

class ParallelFraming : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::RuntimeOptions options;
    options.worker_threads = 2;
    options.compute_threads = 8;
    runtime::ensure_runtime(options);
  }
  void TearDown() override { runtime::shutdown_runtime(); }
};

TEST_F(ParallelFraming, WriterWritesTheOneThreadWritersBytesForEveryThreadCountAndChunking) {
  const ByteVec data = [] {
    ByteVec text = codec::testing::compressible_bytes(700000, 1);
    const ByteVec noise = codec::testing::random_bytes(300000, 2);  // stored chunks too
    text.insert(text.begin() + 200000, noise.begin(), noise.end());
    return text;
  }();
  const std::vector<std::pair<std::string, std::vector<size_t>>> chunkings = {
      {"whole", {data.size()}},
      {"64 KiB", {65536}},
      {"100,000", {100000}},
      {"ragged", {1, 65535, 3, 200000, 65537, 4096, 131072}},
      {"small", {1000}},
  };
  for (const auto& [label, sizes] : chunkings) {
    const std::vector<Bytes> runs = cut(data, sizes);
    const ByteVec expected = one_thread_framing(runs);
    for (size_t threads : {1, 2, 4, 8}) {
      EXPECT_EQ(parallel_framing(runs, threads), expected) << label << ", " << threads << " threads";
    }
    EXPECT_EQ(parallel_framing(runs, 4, 3), expected) << label << ", drained now and then";
    // More groups cut in place in flight than gathered ones, and larger.
    EXPECT_EQ(parallel_framing(runs, 4, 0, 4), expected) << label << ", 4 groups per thread";
    EXPECT_EQ(parallel_framing(runs, 4, 0, 4, kMaxBlocksPerGroup), expected) << label << ", larger groups in place";
  }
  EXPECT_TRUE(parallel_framing({}, 4).empty()) << "no input, not even the stream identifier";
}

TEST_F(ParallelFraming, WithoutARuntimeTheCallerDoesAllTheWork) {
  runtime::shutdown_runtime();
  const ByteVec data = codec::testing::compressible_bytes(500000, 3);
  const std::vector<Bytes> runs = cut(data, {70000});
  EXPECT_EQ(parallel_framing(runs, 4), one_thread_framing(runs));
  const ByteVec framed = one_thread_framing(runs);
  codec::testing::PieceSource source(framed, 9000);
  ParallelFramingReader reader(source, 4);
  KeepingSink sink;
  EXPECT_EQ(reader.read_all(sink).end, ParallelFramingReader::End::Finished);
  EXPECT_EQ(sink.joined(), data);
}

// What the one-thread reader yields before it stops, and how it stops.
struct Reading {
  ByteVec decoded;
  std::optional<std::string> error;
};

Reading one_thread_reading(const ByteVec& framed, size_t piece) {
  codec::testing::ReadOutcome outcome = codec::testing::read_stream(framed, piece);
  return {outcome.joined(), outcome.error};
}

// A source over pieces that lends what one piece holds and keeps each piece
// alive through borrowed_owner(), as the stream pipeline's reader does.
class SharedPieceSource final : public codec::FrameSource {
 public:
  SharedPieceSource(const ByteVec& data, size_t piece) {
    for (size_t at = 0; at < data.size(); at += piece) {
      pieces_.push_back(std::make_shared<ByteVec>(data.begin() + at, data.begin() + std::min(data.size(), at + piece)));
    }
  }
  size_t read(uint8_t* out, size_t n) override {
    if (!fill()) return 0;
    const size_t step = std::min(n, current_->size() - position_);
    std::copy_n(current_->data() + position_, step, out);
    position_ += step;
    read_bytes += step;
    return step;
  }
  Bytes borrow(size_t n) override {
    if (!fill() || current_->size() - position_ < n) return {};
    const Bytes lent(current_->data() + position_, n);
    position_ += n;
    read_bytes += n;
    return lent;
  }
  std::shared_ptr<const void> borrowed_owner() override { return current_; }
  bool input_at_hand() override { return at_hand; }

  size_t read_bytes = 0;
  bool at_hand = true;

 private:
  bool fill() {
    while (!current_ || position_ == current_->size()) {
      if (next_ == pieces_.size()) return false;
      current_ = std::move(pieces_[next_++]);
      position_ = 0;
    }
    return true;
  }
  std::vector<std::shared_ptr<ByteVec>> pieces_;
  size_t next_ = 0;
  std::shared_ptr<ByteVec> current_;
  size_t position_ = 0;
};

Reading parallel_reading(const ByteVec& framed, size_t piece, size_t threads, bool lending) {
  KeepingSink sink;
  Reading out;
  auto read = [&](codec::FrameSource& source) {
    ParallelFramingReader reader(source, threads);
    ParallelFramingReader::Outcome outcome = reader.read_all(sink);
    if (outcome.error) out.error = outcome.error->message;
  };
  if (lending) {
    SharedPieceSource source(framed, piece);
    read(source);
  } else {
    codec::testing::PieceSource source(framed, piece);  // lends, but cannot keep: the reader copies
    read(source);
  }
  out.decoded = sink.joined();
  return out;
}

TEST_F(ParallelFraming, ReaderDecodesAndFailsExactlyAsTheOneThreadReader) {
  const ByteVec data = codec::testing::compressible_bytes(900000, 4);
  ByteVec framed = one_thread_framing(cut(data, {data.size()}));
  // Two streams in a row, with a padding and a skippable chunk between.
  ByteVec twice = framed;
  const ByteVec extras = codec::testing::FrameBuilder().chunk(0xFE, {0, 0}).chunk(0x80, {1}).bytes();
  twice.insert(twice.end(), extras.begin(), extras.end());
  twice.insert(twice.end(), framed.begin(), framed.end());

  const size_t third_chunk = [&] {
    auto chunks = *codec::testing::parse_chunks(framed);
    size_t at = 0;
    for (size_t i = 0; i < 3; ++i) at += 4 + chunks[i].length;
    return at;
  }();
  auto damaged = [&](size_t at, uint8_t flip) {
    ByteVec bad = framed;
    bad[at] ^= flip;
    return bad;
  };
  const std::vector<std::pair<std::string, ByteVec>> cases = {
      {"whole", framed},
      {"two streams", twice},
      {"cut inside a chunk", ByteVec(framed.begin(), framed.end() - 5)},
      {"cut inside a header", ByteVec(framed.begin(), framed.begin() + third_chunk + 2)},
      {"bad checksum", damaged(third_chunk + 4, 0x01)},
      {"bad block", damaged(third_chunk + 8 + 3, 0x40)},
      {"reserved type", damaged(third_chunk, 0x02)},
      {"no identifier", ByteVec(framed.begin() + 10, framed.end())},
      {"empty", {}},
  };
  for (const auto& [label, input] : cases) {
    for (size_t piece : {size_t{1} << 20, size_t{70001}, size_t{4093}}) {
      const Reading expected = one_thread_reading(input, piece);
      for (size_t threads : {1, 3, 8}) {
        for (bool lending : {true, false}) {
          const Reading got = parallel_reading(input, piece, threads, lending);
          const std::string where = label + ", pieces of " + std::to_string(piece) + ", " +
                                    std::to_string(threads) + " threads" + (lending ? ", lent" : "");
          EXPECT_EQ(got.error, expected.error) << where;
          EXPECT_TRUE(got.decoded == expected.decoded) << where;
        }
      }
    }
  }
}

TEST_F(ParallelFraming, ReaderLooksAheadAFewGroupsPerThreadAndHandsOverBeforeWaiting) {
  // Stored chunks: framed and decoded sizes are alike.
  const ByteVec data = codec::testing::random_bytes(16 << 20, 5);
  const ByteVec framed = one_thread_framing(cut(data, {data.size()}));
  const size_t threads = 4;
  // Far from the whole stream: the groups in flight and the one being filled.
  const size_t bound = (2 * threads + 1) * kChunksPerGroup * codec::kMaxChunkLength + (1 << 16);

  class WatchingSink final : public BufferSink {
   public:
    explicit WatchingSink(const SharedPieceSource& source, size_t bound) : source_(source), bound_(bound) {}
    bool take(codec::ByteBuffer bytes) override {
      delivered += bytes.size();
      if (source_.read_bytes > delivered + delivered / 1000 + bound_) ahead_too_far = true;
      return true;
    }
    size_t delivered = 0;
    bool ahead_too_far = false;

   private:
    const SharedPieceSource& source_;
    size_t bound_;
  };
  SharedPieceSource source(framed, 65536);
  WatchingSink sink(source, bound);
  ParallelFramingReader reader(source, threads);
  EXPECT_EQ(reader.read_all(sink).end, ParallelFramingReader::End::Finished);
  EXPECT_EQ(sink.delivered, data.size());
  EXPECT_FALSE(sink.ahead_too_far);

  // A source with nothing at hand: what was read is decoded and handed over
  // before the reader waits, a chunk at a time.
  const ByteVec small = one_thread_framing(cut(codec::testing::compressible_bytes(300000, 6), {300000}));
  SharedPieceSource slow(small, 1 << 20);
  slow.at_hand = false;
  class CheckingSink final : public BufferSink {
   public:
    bool take(codec::ByteBuffer bytes) override {
      sizes.push_back(bytes.size());
      return true;
    }
    std::vector<size_t> sizes;
  } chunks;
  ParallelFramingReader slow_reader(slow, threads);
  EXPECT_EQ(slow_reader.read_all(chunks).end, ParallelFramingReader::End::Finished);
  EXPECT_EQ(chunks.sizes, (std::vector<size_t>{65536, 65536, 65536, 65536, 300000 - 4 * 65536}));
}

// A sink that writes out and keeps nothing: it hands every buffer back to
// be filled again, and learns where in the input each group ends.
TEST_F(ParallelFraming, BuffersGivenBackGiveTheSameBytesAndTheReaderTellsWhereTheOutputHasReached) {
  const ByteVec data = [] {
    ByteVec text = codec::testing::compressible_bytes(3 << 20, 9);
    const ByteVec noise = codec::testing::random_bytes(500000, 10);
    text.insert(text.begin() + 1000000, noise.begin(), noise.end());
    return text;
  }();
  const ByteVec framed = one_thread_framing(cut(data, {data.size()}));

  class RecyclingSink final : public BufferSink {
   public:
    bool take(codec::ByteBuffer bytes) override {
      joined.insert(joined.end(), bytes.data(), bytes.data() + bytes.size());
      if (give_back) give_back(std::move(bytes));
      return true;
    }
    void input_done(uint64_t through) override { reached.emplace_back(through, joined.size()); }
    ByteVec joined;
    std::function<void(codec::ByteBuffer)> give_back;
    std::vector<std::pair<uint64_t, size_t>> reached;  // input offset, output taken by then
  };

  for (size_t threads : {1, 4}) {
    RecyclingSink writing;
    ParallelFramingWriter writer(threads);
    writing.give_back = [&](codec::ByteBuffer bytes) { writer.recycle(std::move(bytes)); };
    for (Bytes run : cut(data, {1 << 20})) {
      auto owned = std::make_shared<ByteVec>(run.begin(), run.end());
      ASSERT_TRUE(writer.feed_input(*owned, owned, writing));
    }
    ASSERT_TRUE(writer.flush(writing));
    EXPECT_TRUE(writing.joined == framed) << threads << " threads";

    RecyclingSink reading;
    SharedPieceSource source(framed, 70001);
    ParallelFramingReader reader(source, threads);
    reading.give_back = [&](codec::ByteBuffer bytes) { reader.recycle(std::move(bytes)); };
    EXPECT_EQ(reader.read_all(reading).end, ParallelFramingReader::End::Finished);
    EXPECT_TRUE(reading.joined == data) << threads << " threads";
    // Each offset told ends a data chunk, and all the output of the input
    // before it has been taken: as many bytes as its data chunks decode to.
    std::vector<std::pair<uint64_t, size_t>> ends;  // after each data chunk: its offset, output before it
    uint64_t at = 0;
    const auto chunks = codec::testing::parse_chunks(framed);
    ASSERT_TRUE(chunks);
    for (const auto& chunk : *chunks) {
      at += 4 + chunk.length;
      if (chunk.type <= 1) ends.emplace_back(at, std::min(data.size(), (ends.size() + 1) * codec::kMaxBlockSize));
    }
    ASSERT_FALSE(reading.reached.empty());
    for (const auto& [offset, taken] : reading.reached) {
      // Compared by value: clang 14 cannot capture a structured binding.
      auto end = std::find_if(ends.begin(), ends.end(), [at = offset](const auto& e) { return e.first == at; });
      ASSERT_NE(end, ends.end()) << offset;
      EXPECT_EQ(taken, end->second) << offset;
    }
    EXPECT_EQ(reading.reached.back().first, framed.size());
  }
}

TEST_F(ParallelFraming, ASinkThatRefusesStopsTheWriterAndTheReader) {
  const ByteVec data = codec::testing::compressible_bytes(4 << 20, 7);
  KeepingSink refusing;
  refusing.refuse_after = 2;
  ParallelFramingWriter writer(4);
  auto failed = writer.feed_input(data, nullptr, refusing);
  if (failed) failed = writer.flush(refusing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, codec::CodecErrorKind::SinkRefused);

  // Gathered input whose hand-off is refused while a block is pending: the
  // stream body still flushes the writer after the failure.
  KeepingSink refusing_gathered;
  refusing_gathered.refuse_after = 1;
  ParallelFramingWriter gathering(2);
  codec::CodecResult<void> fed;
  for (Bytes run : cut(data, {1000})) {
    fed = gathering.feed_input(run, nullptr, refusing_gathered);
    if (!fed) break;
  }
  ASSERT_FALSE(fed);
  (void)gathering.flush(refusing_gathered);

  // Well beyond what the reader looks ahead.
  const ByteVec noise = codec::testing::random_bytes(16 << 20, 8);
  const ByteVec framed = one_thread_framing(cut(noise, {noise.size()}));
  SharedPieceSource source(framed, 65536);
  KeepingSink refusing_reader;
  refusing_reader.refuse_after = 1;
  ParallelFramingReader reader(source, 4);
  EXPECT_EQ(reader.read_all(refusing_reader).end, ParallelFramingReader::End::SinkRefused);
  EXPECT_LT(source.read_bytes, framed.size() / 2);
}

}  // namespace
}  // namespace snapframe::parallel
