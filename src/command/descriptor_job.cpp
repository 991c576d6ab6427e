#include "command/descriptor_job.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "codec/byte_buffer.h"
#include "codec/frame_source.h"
#include "parallel/buffer_sink.h"
#include "parallel/parallel_reader.h"
#include "parallel/parallel_writer.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"

namespace snapframe::command {

namespace {

// Input is read a MiB at a time: whole pieces, a multiple of the block
// size, cut the stream where the JavaScript path cuts it, so the framed
// bytes are the same.
constexpr size_t kPieceSize = size_t{1} << 20;
// Output goes out a few MiB at a time.
constexpr size_t kWriteBatch = size_t{4} << 20;

// Pieces of input that go round: a piece comes back once the last group
// framed or decoded from it lets go (on whichever thread), so its pages are
// touched once, not faulted in afresh per MiB. How many exist is bounded by
// the groups in flight.
class PiecePool : public std::enable_shared_from_this<PiecePool> {
 public:
  // Empty (size 0) with room for kPieceSize; null when memory runs out.
  std::shared_ptr<codec::ByteBuffer> take() {
    codec::ByteBuffer piece;
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        piece = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (piece.capacity() == 0 && !piece.allocate(kPieceSize)) return nullptr;
    piece.clear();
    return std::shared_ptr<codec::ByteBuffer>(new codec::ByteBuffer(std::move(piece)),
                                              [pool = shared_from_this()](codec::ByteBuffer* given) {
                                                pool->give_back(std::move(*given));
                                                delete given;
                                              });
  }

 private:
  void give_back(codec::ByteBuffer piece) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(piece));
  }

  std::mutex mutex_;
  std::vector<codec::ByteBuffer> free_;
};

// The input as whole pieces, read ahead of the framing on a thread of the
// blocking pool, so that the driving thread only frames and writes (and a
// pipe's writer is not held up while it does). A regular file's reads
// never wait long, so its reader is waited for at the end and never touches
// the descriptor after the job (which may be closed and its number reused).
// A read of a pipe may wait for ever: its reader reads a descriptor of its
// own (a dup), is told to stop, and is left to end after the read it is in.
// Without a thread for it, the driving thread reads as it needs.
//
// Framing needs whole pieces (the blocks are cut where the JavaScript path
// cuts them); decoding takes what a pipe has, so that a bad chunk is found
// without waiting for input that may never come.
class PieceInput {
 public:
  enum class Pieces { Whole, AsTheyCome };

  PieceInput(const InputDescriptor& input, std::shared_ptr<PiecePool> pool, Pieces pieces)
      : input_(input), pool_(std::move(pool)), whole_(pieces == Pieces::Whole) {
    start_reader();
  }

  ~PieceInput() {
    if (!reader_) return;
    reader_->stop.store(true);
    receiver_.reset();  // a send that waits fails: the reader stops
    if (!input_.positioned()) return;
    std::unique_lock lock(reader_->mutex);
    reader_->ended.wait(lock, [&] { return reader_->done; });
  }

  PieceInput(const PieceInput&) = delete;
  PieceInput& operator=(const PieceInput&) = delete;

  // Whether the next piece can be had without waiting on a slow pipe.
  bool ready() {
    if (!reader_) return input_.ready();
    if (!peeked_) peeked_ = receiver_->try_recv();
    return peeked_.has_value();
  }

  // Whether the last piece has been had.
  bool ended() const { return ended_; }

  // The next piece: whole ones kPieceSize unless it is the last; as they
  // come, empty only at the end.
  IoResult<std::shared_ptr<codec::ByteBuffer>> next() {
    IoResult<std::shared_ptr<codec::ByteBuffer>> piece = take();
    ended_ = !piece || is_last(**piece, whole_);
    return piece;
  }

 private:
  static bool is_last(const codec::ByteBuffer& piece, bool whole) {
    return whole ? piece.size() < kPieceSize : piece.empty();
  }

  static IoResult<size_t> read_piece(InputDescriptor& input, codec::ByteBuffer& piece, uint64_t offset, bool whole) {
    const std::span<uint8_t> room{piece.data(), kPieceSize};
    if (input.positioned()) return input.read_full_at(room, offset);
    return whole ? input.read_full(room) : input.read_available(room);
  }

  IoResult<std::shared_ptr<codec::ByteBuffer>> take() {
    if (reader_) {
      runtime::RecvResult<Read> read = peeked_ ? std::move(*peeked_) : receiver_->recv();
      peeked_.reset();
      if (read) {
        if (read->error) return unexpected(*read->error);
        offset_ += read->piece->size();
        return std::move(read->piece);
      }
      // The reader was dropped unrun (the runtime is going): read here.
      reader_.reset();
      receiver_.reset();
    }
    std::shared_ptr<codec::ByteBuffer> piece = pool_->take();
    if (!piece) return unexpected(SystemError{ENOMEM, "read"});
    IoResult<size_t> got = read_piece(input_, *piece, offset_, whole_);
    if (!got) return unexpected(got.error());
    piece->set_size(*got);
    offset_ += *got;
    return piece;
  }

  struct Read {
    std::shared_ptr<codec::ByteBuffer> piece;
    std::optional<SystemError> error;
  };
  struct ReaderState {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  // Marks the reader's job gone, whether it ran or not, and closes its own
  // descriptor if it has one.
  struct EndMark {
    std::shared_ptr<ReaderState> state;
    std::optional<InputDescriptor> duplicate;
    EndMark(std::shared_ptr<ReaderState> s, std::optional<InputDescriptor> d)
        : state(std::move(s)), duplicate(std::move(d)) {}
    EndMark(EndMark&& other) noexcept
        : state(std::move(other.state)), duplicate(std::exchange(other.duplicate, std::nullopt)) {}
    ~EndMark() {
      if (duplicate) duplicate->close_duplicate();
      if (!state) return;
      std::lock_guard lock(state->mutex);
      state->done = true;
      state->ended.notify_all();
    }
  };
  // Pieces read ahead of the framing.
  static constexpr size_t kReadAhead = 4;

  void start_reader() {
    std::optional<InputDescriptor> duplicate;
    if (!input_.positioned()) {
      IoResult<InputDescriptor> copy = input_.duplicate();
      if (!copy) return;  // read on the driving thread instead
      duplicate = *copy;
    }
    auto [sender, receiver] = runtime::make_channel<Read>(kReadAhead);
    receiver_.emplace(std::move(receiver));
    reader_ = std::make_shared<ReaderState>();
    InputDescriptor input = duplicate ? *duplicate : input_;
    auto job = [input, pool = pool_, sender = std::move(sender), mark = EndMark(reader_, duplicate),
                whole = whole_]() mutable {
      for (uint64_t offset = 0; !mark.state->stop.load();) {
        Read read{pool->take(), std::nullopt};
        IoResult<size_t> got = read.piece ? read_piece(input, *read.piece, offset, whole)
                                          : IoResult<size_t>(unexpected(SystemError{ENOMEM, "read"}));
        if (!got) {
          read.error = got.error();
        } else {
          read.piece->set_size(*got);
          offset += *got;
        }
        const bool last = read.error || is_last(*read.piece, whole);
        if (!sender.send(std::move(read)) || last) return;
      }
    };
    if (!runtime::spawn_blocking(std::move(job))) {
      // Refused: the job and its mark are gone, so nothing reads but us.
      reader_.reset();
      receiver_.reset();
    }
  }

  InputDescriptor input_;
  std::shared_ptr<PiecePool> pool_;
  std::shared_ptr<ReaderState> reader_;  // while a reader reads for us
  std::optional<runtime::Receiver<Read>> receiver_;
  std::optional<runtime::RecvResult<Read>> peeked_;  // taken by ready()
  uint64_t offset_ = 0;  // of the next piece
  const bool whole_;
  bool ended_ = false;
};

// The output descriptor: buffers gathered and written in batches. A failed
// write refuses everything after it; the failure is kept for the caller.
class DescriptorSink final : public parallel::BufferSink {
 public:
  DescriptorSink(int fd, JobProgress* decode_progress) : fd_(fd), decode_progress_(decode_progress) {}

  bool take(codec::ByteBuffer bytes) override {
    if (failure_) return false;
    batch_bytes_ += bytes.size();
    batch_.push_back(std::move(bytes));
    return batch_bytes_ < kWriteBatch || write_batch();
  }

  void input_done(uint64_t through) override { input_taken_ = through; }

  // Writes what is gathered; false after a failed write.
  bool write_batch() {
    if (failure_) return false;
    if (fd_ >= 0 && !batch_.empty()) {
      iovecs_.clear();
      for (codec::ByteBuffer& bytes : batch_) iovecs_.push_back({bytes.data(), bytes.size()});
      if (IoResult<void> written = write_all(fd_, iovecs_); !written) failure_ = written.error();
    }
    for (codec::ByteBuffer& bytes : batch_) {
      if (recycle_) recycle_(std::move(bytes));
    }
    batch_.clear();
    batch_bytes_ = 0;
    if (failure_) return false;
    if (decode_progress_) decode_progress_->done.store(input_taken_, std::memory_order_relaxed);
    return true;
  }

  const std::optional<SystemError>& failure() const { return failure_; }

  // Where written buffers go back to be filled again.
  void recycle_into(std::function<void(codec::ByteBuffer)> recycle) { recycle_ = std::move(recycle); }

 private:
  const int fd_;
  std::function<void(codec::ByteBuffer)> recycle_;
  JobProgress* const decode_progress_;
  std::vector<codec::ByteBuffer> batch_;
  std::vector<iovec> iovecs_;
  size_t batch_bytes_ = 0;
  uint64_t input_taken_ = 0;  // input whose output has been taken
  std::optional<SystemError> failure_;
};

// The input as a framing reader sees it: whole pieces, lent in place to
// the decoding threads. Before it waits on a slow pipe, the output the
// reader has handed over is written.
class DescriptorSource final : public codec::FrameSource {
 public:
  DescriptorSource(PieceInput& input, DescriptorSink& sink) : input_(input), sink_(sink) {}

  size_t read(uint8_t* out, size_t n) override {
    if (!fill()) return 0;
    const size_t step = std::min(n, piece_->size() - at_);
    std::memcpy(out, piece_->data() + at_, step);
    at_ += step;
    return step;
  }

  codec::Bytes borrow(size_t n) override {
    if (!fill() || piece_->size() - at_ < n) return {};
    codec::Bytes lent{piece_->data() + at_, n};
    at_ += n;
    return lent;
  }

  std::shared_ptr<const void> borrowed_owner() override { return piece_; }

  bool input_at_hand() override { return (piece_ && at_ < piece_->size()) || ended_ || input_.ready(); }

  const std::optional<JobError>& failure() const { return failure_; }
  uint64_t consumed() const { return read_ - (piece_ ? piece_->size() - at_ : 0); }

 private:
  // A piece with bytes left; false at the end of the input or a failure.
  bool fill() {
    if (piece_ && at_ < piece_->size()) return true;
    if (ended_) return false;
    at_ = 0;
    if (!input_.ready()) (void)sink_.write_batch();  // a failure refuses the next take
    IoResult<std::shared_ptr<codec::ByteBuffer>> read = input_.next();
    if (!read) {
      failure_ = read.error();
      piece_.reset();
      ended_ = true;
      return false;
    }
    piece_ = std::move(*read);
    read_ += piece_->size();
    ended_ = input_.ended();
    return !piece_->empty();
  }

  PieceInput& input_;
  DescriptorSink& sink_;
  std::shared_ptr<codec::ByteBuffer> piece_;
  size_t at_ = 0;
  uint64_t read_ = 0;
  bool ended_ = false;
  std::optional<JobError> failure_;
};

Expected<void, JobError> compress(PieceInput& input, DescriptorSink& sink, JobSettings settings,
                                  JobProgress& progress) {
  parallel::ParallelFramingWriter writer(settings.threads, settings.level);
  sink.recycle_into([&writer](codec::ByteBuffer bytes) { writer.recycle(std::move(bytes)); });
  std::optional<JobError> failure;
  auto framed = [&](codec::CodecResult<void> result) {
    if (result) return true;
    failure = std::move(result).error();
    return false;
  };
  for (;;) {
    // Before waiting on a slow pipe, what is framed goes out.
    if (!input.ready() && !(framed(writer.drain(sink)) && sink.write_batch())) break;
    IoResult<std::shared_ptr<codec::ByteBuffer>> read = input.next();
    if (!read) {
      failure = read.error();
      break;
    }
    std::shared_ptr<codec::ByteBuffer> piece = std::move(*read);
    const size_t got = piece->size();
    progress.done.fetch_add(got, std::memory_order_relaxed);
    if (got > 0 && !framed(writer.feed_input({piece->data(), got}, piece, sink))) break;
    if (input.ended()) {
      framed(writer.flush(sink));
      break;
    }
  }
  sink.recycle_into(nullptr);
  // A failed write is the reason a sink refused.
  if (sink.failure()) return unexpected(JobError(*sink.failure()));
  if (failure) return unexpected(std::move(*failure));
  if (!sink.write_batch()) return unexpected(JobError(*sink.failure()));
  return {};
}

Expected<void, JobError> decompress(PieceInput& input, DescriptorSink& sink, JobSettings settings,
                                    JobProgress& progress) {
  DescriptorSource source(input, sink);
  std::optional<JobError> failure;
  {
    parallel::ParallelFramingReader reader(source, settings.threads);
    sink.recycle_into([&reader](codec::ByteBuffer bytes) { reader.recycle(std::move(bytes)); });
    parallel::ParallelFramingReader::Outcome outcome = reader.read_all(sink);
    if (outcome.error) failure = std::move(*outcome.error);
    sink.recycle_into(nullptr);
  }
  if (sink.failure()) return unexpected(JobError(*sink.failure()));
  // Where the reading ended, a failure of the input is the reason.
  if (source.failure()) failure = *source.failure();
  // The output of every chunk before a bad one is written first.
  if (!sink.write_batch()) return unexpected(JobError(*sink.failure()));
  if (failure) return unexpected(std::move(*failure));
  progress.done.store(source.consumed(), std::memory_order_relaxed);
  return {};
}

}  // namespace

Expected<void, JobError> run_descriptor_job(int in, int out, JobSettings settings, JobProgress& progress) {
  IoResult<InputDescriptor> input = InputDescriptor::open(in);
  if (!input) return unexpected(JobError(input.error()));
  settings.threads = std::max<size_t>(settings.threads, 1);
  DescriptorSink sink(out, settings.decode ? &progress : nullptr);
  PieceInput pieces(*input, std::make_shared<PiecePool>(),
                    settings.decode ? PieceInput::Pieces::AsTheyCome : PieceInput::Pieces::Whole);
  return settings.decode ? decompress(pieces, sink, settings, progress) : compress(pieces, sink, settings, progress);
}

}  // namespace snapframe::command
