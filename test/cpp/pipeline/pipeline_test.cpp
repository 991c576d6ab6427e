// The stream pipeline without JavaScript: a fake source that answers from
// another thread, the reader pump and the codec bodies on the process-wide
// runtime, and the output queue the output stream takes items from. Run
// under ThreadSanitizer in CI.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codec/framing_writer.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"
#include "web_stream/pipeline/chunk_writer.h"
#include "web_stream/pipeline/codec_bodies.h"
#include "web_stream/pipeline/output_queue.h"
#include "web_stream/pipeline/reader_pump.h"

namespace snapframe::web_stream {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(200us);
  }
  return true;
}

codec::ByteBuffer buffer_of(const Bytes& bytes) {
  codec::ByteBuffer out;
  EXPECT_TRUE(out.allocate(bytes.size()));
  if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  out.set_size(bytes.size());
  return out;
}

Bytes random_bytes(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t x = seed | 1;
  for (uint8_t& byte : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

Bytes text_like(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t x = seed | 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<uint8_t>('a' + (x % 7 == 0 ? x % 26 : i % 5));
  }
  return out;
}

// What a FramingWriter makes of the same pieces, written in one go.
Bytes framed(const std::vector<Bytes>& pieces) {
  struct Collect final : codec::FrameSink {
    Bytes out;
    bool write(codec::Bytes piece) override {
      out.insert(out.end(), piece.begin(), piece.end());
      return true;
    }
  } sink;
  codec::FramingWriter writer;
  for (const Bytes& piece : pieces) EXPECT_TRUE(writer.feed_input(piece, sink));
  EXPECT_TRUE(writer.flush(sink));
  return sink.out;
}

std::vector<Bytes> split(const Bytes& bytes, size_t step) {
  std::vector<Bytes> out;
  for (size_t at = 0; at < bytes.size(); at += step) {
    out.emplace_back(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + step));
  }
  return out;
}

// A source that answers "not yet" and delivers each chunk from a thread of
// its own, as the JavaScript thread does; it counts the requests it served
// and how many were ever open at once. Shared with the test, which outlives
// the pump's handle on it.
struct FakeSourceState {
  std::mutex mutex;
  std::condition_variable wake_answerer;
  std::deque<Bytes> chunks;
  bool endless = false;  // repeat the last chunk for ever
  std::optional<codec::ByteBuffer> ready;
  bool ended = false;
  int open = 0;
  int requests = 0;
  int max_open = 0;
  std::optional<runtime::Job> request;  // the wake-up of the open request
  bool stopping = false;
  std::atomic<bool> released{false};
  std::thread answerer;

  FakeSourceState() : answerer([this] { answer(); }) {}
  ~FakeSourceState() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake_answerer.notify_one();
    answerer.join();
  }

  void answer() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake_answerer.wait(lock, [&] { return stopping || request.has_value(); });
      if (stopping) return;
      runtime::Job wake = std::move(*request);
      request.reset();
      if (chunks.empty()) {
        ended = true;
      } else {
        ready = buffer_of(chunks.front());
        if (!endless || chunks.size() > 1) chunks.pop_front();
      }
      --open;
      lock.unlock();
      wake();
      wake = nullptr;
      lock.lock();
    }
  }
};

class FakeSource final : public ChunkSource {
 public:
  explicit FakeSource(std::shared_ptr<FakeSourceState> state) : state_(std::move(state)) {}
  ~FakeSource() override {
    std::optional<runtime::Job> dropped;
    {
      std::lock_guard lock(state_->mutex);
      dropped = std::move(state_->request);
      state_->request.reset();
    }
    state_->released = true;
  }

  SourceOutcome next_chunk(runtime::Job wake, bool) override {
    FakeSourceState& s = *state_;
    std::optional<runtime::Job> older;  // dropped outside the lock, as the real reader does
    std::lock_guard lock(s.mutex);
    if (s.ready) return *std::exchange(s.ready, std::nullopt);
    if (s.ended) return SourceEnd{};
    if (s.open > 0) {
      // The newest wake-up is the one kept: all of them wake the same asker.
      older = std::exchange(s.request, std::move(wake));
      return SourceNotYet{};
    }
    ++s.open;
    ++s.requests;
    s.max_open = std::max(s.max_open, s.open);
    s.request = std::move(wake);
    s.wake_answerer.notify_one();
    return SourceNotYet{};
  }

 private:
  std::shared_ptr<FakeSourceState> state_;
};

// A failing source hands out its failure once, then the end.
class FailingSource final : public ChunkSource {
 public:
  explicit FailingSource(PipelineError error) : error_(std::move(error)) {}
  SourceOutcome next_chunk(runtime::Job, bool) override {
    if (!error_) return SourceEnd{};
    return *std::exchange(error_, std::nullopt);
  }

 private:
  std::optional<PipelineError> error_;
};

struct Collected {
  std::vector<Bytes> chunks;
  std::optional<PipelineError> failure;
  Bytes joined() const {
    Bytes out;
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
  }
};

Collected collect(OutputReceiver& receiver) {
  Collected out;
  while (auto item = receiver.recv()) {
    if (auto* error = std::get_if<PipelineError>(&*item)) {
      out.failure = std::move(*error);
      continue;
    }
    auto& bytes = std::get<codec::ByteBuffer>(*item);
    out.chunks.emplace_back(bytes.data(), bytes.data() + bytes.size());
  }
  return out;
}

using Body = void (*)(InputReceiver, OutputSender, CodecSettings);

// The wiring of the entry function, with `source` in place of JavaScript.
OutputReceiver start(std::unique_ptr<ChunkSource> source, Body body, CodecSettings settings = {}) {
  auto [input_sender, input_receiver] = runtime::make_channel<InputItem>(kChannelCapacity);
  auto [output_sender, output_receiver] = runtime::make_channel<OutputItem>(kChannelCapacity);
  spawn_reader_pump(std::move(source), std::move(input_sender), output_sender);
  runtime::spawn_blocking(
      [body, settings, input = std::move(input_receiver), output = std::move(output_sender)]() mutable {
        body(std::move(input), std::move(output), settings);
      });
  return std::move(output_receiver);
}

std::shared_ptr<FakeSourceState> fake_state(std::vector<Bytes> chunks) {
  auto state = std::make_shared<FakeSourceState>();
  state->chunks.assign(chunks.begin(), chunks.end());
  return state;
}

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::RuntimeOptions options;
    options.worker_threads = 3;
    options.compute_threads = 4;
    runtime::ensure_runtime(options);
  }
  void TearDown() override { runtime::shutdown_runtime(); }
};

TEST_F(Pipeline, CompressesWhatAFramingWriterWritesInChunksOfAtLeast64KiB) {
  const Bytes data = text_like(700000, 7);
  for (size_t step : {size_t{1000}, size_t{65536}, size_t{100000}, data.size()}) {
    const std::vector<Bytes> pieces = split(data, step);
    OutputReceiver out = start(std::make_unique<FakeSource>(fake_state(pieces)), compress_body);
    Collected got = collect(out);
    EXPECT_FALSE(got.failure);
    EXPECT_EQ(got.joined(), framed(pieces)) << step;
    for (size_t i = 0; i + 1 < got.chunks.size(); ++i) {
      EXPECT_GE(got.chunks[i].size(), kHandOffSize);
      EXPECT_LT(got.chunks[i].size(), 2 * kHandOffSize);
    }
  }
}

TEST_F(Pipeline, DecompressesAnySplitOneChunkPerDataChunk) {
  for (size_t step : {size_t{1}, size_t{5}, size_t{4096}, size_t{0}}) {
    const Bytes data = text_like(step == 1 ? 20000 : 300000, 3);
    const Bytes stream = framed({data});
    if (step == 0) step = stream.size();
    OutputReceiver out =
        start(std::make_unique<FakeSource>(fake_state(split(stream, step))), decompress_body);
    Collected got = collect(out);
    EXPECT_FALSE(got.failure);
    EXPECT_EQ(got.joined(), data);
    EXPECT_EQ(got.chunks.size(), (data.size() + 65535) / 65536);
  }
}

// Several threads: the one-thread bytes, however the input arrives, and a
// corrupt chunk after every byte decoded before it.
TEST_F(Pipeline, ParallelBodiesWriteTheSameBytesAndFailAfterWhatCameBefore) {
  const Bytes data = text_like(3000000, 11);
  for (size_t step : {size_t{65536}, size_t{100000}, data.size()}) {
    const std::vector<Bytes> pieces = split(data, step);
    OutputReceiver out = start(std::make_unique<FakeSource>(fake_state(pieces)), compress_body, CodecSettings{4});
    Collected got = collect(out);
    EXPECT_FALSE(got.failure);
    EXPECT_EQ(got.joined(), framed(pieces)) << step;
  }
  Bytes stream = framed({data});
  stream[stream.size() - 50] ^= 0x11;
  OutputReceiver out = start(std::make_unique<FakeSource>(fake_state(split(stream, 3000))), decompress_body,
                             CodecSettings{4});
  Collected got = collect(out);
  ASSERT_TRUE(got.failure);
  EXPECT_EQ(got.failure->codec_kind, codec::CodecErrorKind::CorruptInput);
  const size_t whole_blocks = (data.size() - 1) / 65536;
  EXPECT_EQ(got.joined(), Bytes(data.begin(), data.begin() + whole_blocks * 65536));
}

TEST_F(Pipeline, EmptySourcesGiveNoOutput) {
  for (Body body : {compress_body, decompress_body}) {
    OutputReceiver out = start(std::make_unique<FakeSource>(fake_state({{}, {}})), body);
    Collected got = collect(out);
    EXPECT_TRUE(got.chunks.empty());
    EXPECT_FALSE(got.failure);
  }
}

TEST_F(Pipeline, FailuresArriveLastWithTheirStatus) {
  const PipelineError source_error = PipelineError::from_source(16, "Failed to schedule ReadableStream read");
  using Kind = codec::CodecErrorKind;
  struct Case {
    std::unique_ptr<ChunkSource> source;
    Body body;
    std::optional<Kind> kind;  // unset: the source's failure, as it came
    std::string reason;
  };
  const Bytes stream = framed({text_like(100000, 1)});
  Bytes cut(stream.begin(), stream.end() - 3);
  std::vector<Case> cases;
  cases.push_back(
      {std::make_unique<FailingSource>(source_error), compress_body, std::nullopt, source_error.reason});
  cases.push_back(
      {std::make_unique<FailingSource>(source_error), decompress_body, std::nullopt, source_error.reason});
  cases.push_back({std::make_unique<FakeSource>(fake_state(split(cut, 1000))), decompress_body,
                   Kind::TruncatedInput, "failed to fill whole buffer"});
  cases.push_back({std::make_unique<FakeSource>(fake_state({{0x00, 0x01, 0x00, 0x00, 0x00}})),
                   decompress_body, Kind::CorruptInput,
                   "snappy: corrupt input (expected stream header but got unexpected chunk type byte 0)"});
  for (Case& c : cases) {
    OutputReceiver out = start(std::move(c.source), c.body);
    Collected got = collect(out);
    ASSERT_TRUE(got.failure) << c.reason;
    EXPECT_EQ(got.failure->codec_kind, c.kind);
    if (!c.kind) {
      EXPECT_EQ(got.failure->source_status, 16u);
    }
    EXPECT_EQ(got.failure->reason, c.reason);
  }
}

TEST_F(Pipeline, ChunksDecodedBeforeACorruptChunkArriveFirst) {
  const Bytes data = text_like(200000, 9);
  Bytes stream = framed({data});
  stream.back() ^= 0xFF;  // inside the last chunk
  OutputReceiver out = start(std::make_unique<FakeSource>(fake_state(split(stream, 3000))), decompress_body);
  Collected got = collect(out);
  ASSERT_TRUE(got.failure);
  EXPECT_EQ(got.failure->codec_kind, codec::CodecErrorKind::CorruptInput);
  EXPECT_EQ(got.chunks.size(), 3u);
  EXPECT_EQ(got.joined(), Bytes(data.begin(), data.begin() + 3 * 65536));
}

// A reader that takes nothing holds the source back: the pump asks no
// further than the two queues and the items in hand allow, one request open
// at a time; dropping the receiver then stops pump and body, and the pump
// lets go of the source.
TEST_F(Pipeline, BackPressureBoundsTheReadsAndDroppingTheReceiverStopsEverything) {
  for (Body body : {compress_body, decompress_body}) {
    auto state = std::make_shared<FakeSourceState>();
    const Bytes block = random_bytes(65536, 5);  // one output chunk per input chunk
    if (body == compress_body) {
      state->chunks = {block};
    } else {
      const Bytes stream = framed({block});
      state->chunks = {stream, Bytes(stream.begin() + 10, stream.end())};  // identifier once
    }
    state->endless = true;
    OutputReceiver out = start(std::make_unique<FakeSource>(state), body);

    int settled = -1;
    ASSERT_TRUE(eventually([&] {
      std::this_thread::sleep_for(50ms);
      std::lock_guard lock(state->mutex);
      const bool still = state->requests == settled;
      settled = state->requests;
      return still && settled > 0;
    }));
    EXPECT_GT(settled, int(kChannelCapacity));
    EXPECT_LT(settled, int(2 * kChannelCapacity + 8));
    EXPECT_EQ(state->max_open, 1);

    out.close();
    EXPECT_TRUE(eventually([&] { return state->released.load(); }));
  }
}

TEST_F(Pipeline, OutputQueueTakesOneItemPerTakeInOrderAndEndsOnceCancelled) {
  auto [sender, receiver] = runtime::make_channel<OutputItem>(kChannelCapacity);
  auto queue = std::make_shared<OutputQueue>(std::move(receiver));
  const runtime::ExecutorHandle executor = runtime::runtime_executor();

  std::mutex mutex;
  std::vector<std::string> taken;
  std::atomic<int> done{0};
  auto record = [&](OutputQueue::Taken item) {
    std::lock_guard lock(mutex);
    if (!item) {
      taken.push_back("end");
    } else if (auto* error = std::get_if<PipelineError>(&*item)) {
      taken.push_back(error->reason);
    } else {
      taken.push_back(std::to_string(std::get<codec::ByteBuffer>(*item).size()));
    }
    ++done;
  };
  // Three takes queue behind each other before anything is sent.
  for (int i = 0; i < 3; ++i) queue->take(executor, record);
  std::thread producer([sender = std::move(sender)]() mutable {
    (void)sender.send(buffer_of(Bytes(1)));
    (void)sender.send(buffer_of(Bytes(2)));
    (void)sender.send(PipelineError::from_source(9, "last"));
  });
  ASSERT_TRUE(eventually([&] { return done == 3; }));
  producer.join();
  EXPECT_EQ(taken, (std::vector<std::string>{"1", "2", "last"}));

  queue->cancel();
  EXPECT_TRUE(queue->cancelled());
  queue->take(executor, record);
  ASSERT_TRUE(eventually([&] { return done == 4; }));
  EXPECT_EQ(taken.back(), "end");
}

TEST_F(Pipeline, TryTakeGivesWhatIsThereWithoutWaiting) {
  auto [sender, receiver] = runtime::make_channel<OutputItem>(kChannelCapacity);
  auto queue = std::make_shared<OutputQueue>(std::move(receiver));
  EXPECT_FALSE(queue->try_take());  // nothing yet
  (void)sender.send(buffer_of(Bytes(3)));
  std::optional<OutputQueue::Taken> taken = queue->try_take();
  ASSERT_TRUE(taken && *taken);
  EXPECT_EQ(std::get<codec::ByteBuffer>(**taken).size(), 3u);

  // While a take holds the queue, nothing is taken beside it.
  std::atomic<bool> delivered{false};
  queue->take(runtime::runtime_executor(), [&](OutputQueue::Taken) { delivered = true; });
  std::this_thread::sleep_for(5ms);
  (void)sender.send(buffer_of(Bytes(1)));
  ASSERT_TRUE(eventually([&] { return delivered.load(); }));

  { auto dropped = std::move(sender); }
  // The take lets go of the queue only once its callback has returned.
  ASSERT_TRUE(eventually([&] { return (taken = queue->try_take()).has_value(); }));
  EXPECT_FALSE(*taken);  // the end
}

// A cancel while a take waits closes the receiving side at once: the take
// gets the end, and the producer sees the receiver gone, even though no item
// ever comes.
TEST_F(Pipeline, CancelDuringATakeEndsItAndClosesTheReceivingSide) {
  auto [sender, receiver] = runtime::make_channel<OutputItem>(1);
  auto queue = std::make_shared<OutputQueue>(std::move(receiver));
  std::atomic<int> ends{0};
  queue->take(runtime::runtime_executor(), [&](OutputQueue::Taken item) { ends += item ? 0 : 1; });
  std::this_thread::sleep_for(5ms);  // let the take start waiting
  queue->cancel();
  EXPECT_TRUE(sender.receiver_gone());
  ASSERT_TRUE(eventually([&] { return ends == 1; }));
  EXPECT_FALSE(sender.send(buffer_of(Bytes(1))));
  queue->take(runtime::runtime_executor(), [&](OutputQueue::Taken item) { ends += item ? 0 : 1; });
  EXPECT_TRUE(eventually([&] { return ends == 2; }));
}

TEST_F(Pipeline, ShuttingTheRuntimeDownWithPipelinesRunningHangsNothing) {
  std::vector<OutputReceiver> outputs;
  std::vector<std::shared_ptr<FakeSourceState>> states;
  const Bytes stream = framed({random_bytes(65536, 3)});
  for (int i = 0; i < 6; ++i) {
    auto state = std::make_shared<FakeSourceState>();
    const bool decoding = i >= 4;  // an endless framed stream: the identifier once
    if (decoding) {
      state->chunks = {stream, Bytes(stream.begin() + 10, stream.end())};
    } else {
      state->chunks = {text_like(65536, i + 1)};
    }
    state->endless = true;
    states.push_back(state);
    const size_t threads = i % 2 == 0 ? 1 : 4;  // and on the compute pool
    outputs.push_back(start(std::make_unique<FakeSource>(state), decoding ? decompress_body : compress_body,
                            CodecSettings{threads}));
  }
  std::this_thread::sleep_for(20ms);
  runtime::shutdown_runtime();
  outputs.clear();  // the bodies blocked on full output queues end
  for (auto& state : states) EXPECT_TRUE(eventually([&] { return state->released.load(); }));
}

}  // namespace
}  // namespace snapframe::web_stream
