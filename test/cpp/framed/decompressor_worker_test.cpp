// A Decompressor's worker thread on its own: framed input in from this
// thread, decoded blocks out, under every way its owner may go away.

#include "framed/decompressor_worker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>
#include <variant>

#include "codec/framing_error_text.h"
#include "../codec/framing_test_support.h"

namespace snapframe::framed {
namespace {

using codec::testing::ByteVec;

InputPiece piece_of(const uint8_t* data, size_t n) {
  InputPiece piece;
  EXPECT_TRUE(piece.allocate(n));
  if (n != 0) std::memcpy(piece.data(), data, n);
  piece.set_size(n);
  return piece;
}

ByteVec framed(const ByteVec& input) {
  codec::FramingWriter writer;
  codec::testing::RecordingSink sink;
  EXPECT_TRUE(writer.feed_input(input, sink));
  EXPECT_TRUE(writer.flush(sink));
  return sink.joined();
}

void send_in_pieces(InputSender& input, const ByteVec& stream, size_t piece) {
  for (size_t at = 0; at < stream.size(); at += piece) {
    input.send(piece_of(stream.data() + at, std::min(piece, stream.size() - at)));
  }
}

// Everything the worker sends until it stops: the decoded bytes, and its
// failure if it reported one.
struct Outcome {
  ByteVec bytes;
  std::optional<codec::CodecError> failure;
};

void add(Outcome& outcome, const WorkerMessage& message) {
  if (auto* failure = std::get_if<codec::CodecError>(&message)) {
    outcome.failure = *failure;
  } else if (auto* tail = std::get_if<DecodedTail>(&message)) {
    outcome.bytes.insert(outcome.bytes.end(), tail->bytes.data() + tail->headroom,
                         tail->bytes.data() + tail->bytes.size());
  } else {
    const codec::ByteBuffer& block = std::get<DecodedData>(message).bytes;
    outcome.bytes.insert(outcome.bytes.end(), block.data(), block.data() + block.size());
  }
}

Outcome collect(OutputReceiver& output, Outcome outcome = {}) {
  while (std::optional<WorkerMessage> message = output.receive()) add(outcome, *message);
  return outcome;
}

// Feeds `stream` as Decompressor.update does: each piece sent, then the
// output taken while keeping up. When a call returns, the input still
// queued is within the bound, unless the worker has stopped on a failure.
Outcome feed_keeping_up(const ByteVec& stream, size_t piece, size_t max_queued) {
  auto worker = spawn_decompressor_worker();
  EXPECT_TRUE(worker);
  Outcome outcome;
  std::vector<WorkerMessage> messages;
  for (size_t at = 0; at < stream.size(); at += piece) {
    const size_t n = std::min(piece, stream.size() - at);
    worker->input.send(piece_of(stream.data() + at, n), n);
    take_output_keeping_up(*worker, messages, max_queued);
    const InputSender::Backlog backlog = worker->input.backlog();
    const bool failed = !messages.empty() && std::holds_alternative<codec::CodecError>(messages.back());
    EXPECT_TRUE(backlog.weight <= max_queued || backlog.receiver_gone || failed)
        << backlog.weight << " queued at " << at;
  }
  for (const WorkerMessage& message : messages) add(outcome, message);
  worker->input.close();
  outcome = collect(worker->output, std::move(outcome));
  EXPECT_EQ(worker->thread.join(), ThreadEnd::Normal);
  return outcome;
}

TEST(DecompressorWorker, DecodesInputFedInAnySplit) {
  const ByteVec input = codec::testing::compressible_bytes(300000, 3);
  const ByteVec stream = framed(input);
  for (size_t piece : {size_t{7}, size_t{65536}, stream.size()}) {
    auto worker = spawn_decompressor_worker();
    ASSERT_TRUE(worker);
    send_in_pieces(worker->input, stream, piece);
    worker->input.close();
    Outcome outcome = collect(worker->output);
    EXPECT_EQ(worker->thread.join(), ThreadEnd::Normal);
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(outcome.bytes, input) << "pieces of " << piece;
  }
}

TEST(DecompressorWorker, DecodesTheRestIntoTheSpaceSetAsideAtTheEnd) {
  const ByteVec input = codec::testing::compressible_bytes(200000, 4);
  auto worker = spawn_decompressor_worker();
  ASSERT_TRUE(worker);
  send_in_pieces(worker->input, framed(input), 4096);
  OutputSpace space;
  ASSERT_TRUE(space.bytes.allocate(input.size()));
  worker->input.send(std::move(space));
  worker->input.close();
  Outcome outcome = collect(worker->output);
  EXPECT_EQ(worker->thread.join(), ThreadEnd::Normal);
  EXPECT_EQ(outcome.bytes, input);
}

TEST(DecompressorWorker, ReportsAFaultAsItsLastMessage) {
  const ByteVec cut = [] {
    ByteVec stream = framed(codec::testing::compressible_bytes(100000, 5));
    stream.resize(stream.size() - 3);
    return stream;
  }();
  auto worker = spawn_decompressor_worker();
  ASSERT_TRUE(worker);
  send_in_pieces(worker->input, cut, 1000);
  worker->input.close();
  Outcome outcome = collect(worker->output);
  EXPECT_EQ(worker->thread.join(), ThreadEnd::Normal);
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->kind, codec::CodecErrorKind::TruncatedInput);
  EXPECT_EQ(outcome.failure->message, "failed to fill whole buffer");
  EXPECT_EQ(outcome.bytes.size(), 65536u);  // the whole first block came before
}

TEST(DecompressorWorker, KeepingUpBoundsTheQueuedInputWhateverTheInputYields) {
  // A repeating pattern decodes to about twenty times its framed size, so
  // the worker fills its output queue from one piece while input waits.
  ByteVec input(16000000);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i % 251);
  const ByteVec stream = framed(input);
  // Input that yields no output: a stream identifier and padding only.
  ByteVec padding(std::begin(codec::kStreamIdentifier), std::end(codec::kStreamIdentifier));
  for (int i = 0; i < 2000; ++i) {
    const uint8_t header[4] = {codec::kChunkPadding, 0xE8, 0x03, 0x00};  // 1000 bytes
    padding.insert(padding.end(), header, header + 4);
    padding.resize(padding.size() + 1000);
  }
  const ByteVec short_stream = framed(codec::testing::compressible_bytes(60000, 8));
  struct Case {
    const char* what;
    const ByteVec& stream;
    const ByteVec expected;
    size_t piece;
    size_t max_queued;
  };
  const Case cases[] = {
      {"output faster than it is taken", stream, input, 65536, 64 << 10},
      {"nothing but padding", padding, {}, 4096, 64 << 10},
      // Each chunk spread over many pieces, and nothing may stay queued.
      {"every chunk split", short_stream, codec::testing::compressible_bytes(60000, 8), 7, 0},
  };
  for (const Case& c : cases) {
    Outcome outcome = feed_keeping_up(c.stream, c.piece, c.max_queued);
    EXPECT_FALSE(outcome.failure) << c.what;
    EXPECT_EQ(outcome.bytes, c.expected) << c.what;
  }
}

TEST(DecompressorWorker, KeepingUpTakesAFailureAndStopsWaitingForTheStoppedWorker) {
  ByteVec stream = framed(codec::testing::compressible_bytes(1000000, 9));
  stream[stream.size() / 2] ^= 0xFF;
  Outcome outcome = feed_keeping_up(stream, 4096, 16 << 10);
  ASSERT_TRUE(outcome.failure);
  EXPECT_LT(outcome.bytes.size(), 1000000u);
}

TEST(DecompressorWorker, EndsOnItsOwnOnceBothQueueEndsAreGone) {
  // What a dropped Decompressor leaves behind: a worker waiting for input,
  // or one blocked on its full output queue. Either ends without help.
  const ByteVec stream = framed(codec::testing::compressible_bytes(2000000, 6));
  for (bool with_input : {false, true}) {
    auto worker = spawn_decompressor_worker();
    ASSERT_TRUE(worker);
    if (with_input) send_in_pieces(worker->input, stream, 65536);
    worker->output.close();
    worker->input.close();
    EXPECT_EQ(worker->thread.join(), ThreadEnd::Normal);
  }
}

}  // namespace
}  // namespace snapframe::framed
