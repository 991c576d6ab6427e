// A Decompressor's worker thread on its own: framed input in from this
// thread, decoded blocks out, under every way its owner may go away.

#include "framed/decompressor_worker.h"

#include <gtest/gtest.h>

#include <cstring>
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

Outcome collect(OutputReceiver& output) {
  Outcome outcome;
  while (std::optional<WorkerMessage> message = output.receive()) {
    if (auto* failure = std::get_if<codec::CodecError>(&*message)) {
      outcome.failure = *failure;
    } else if (auto* tail = std::get_if<DecodedTail>(&*message)) {
      outcome.bytes.insert(outcome.bytes.end(), tail->bytes.data() + tail->headroom,
                           tail->bytes.data() + tail->bytes.size());
    } else {
      const codec::ByteBuffer& block = std::get<DecodedData>(*message).bytes;
      outcome.bytes.insert(outcome.bytes.end(), block.data(), block.data() + block.size());
    }
  }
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
