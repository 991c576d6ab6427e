#include "command/descriptor_job.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "codec/byte_buffer.h"
#include "codec/frame_source.h"
#include "command/job_allocator.h"
#include "command/piece_input.h"
#include "parallel/buffer_sink.h"
#include "parallel/parallel_reader.h"
#include "parallel/parallel_writer.h"

namespace snapframe::command {

namespace {

// Output goes out a few MiB at a time.
constexpr size_t kWriteBatch = size_t{4} << 20;

// Threads reading a regular file: one copies out of the page cache at about
// the speed four decoding threads take it in.
constexpr size_t readers_for(size_t threads) { return 1 + threads / 4; }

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

// The input as a framing reader sees it: pieces lent in place to the
// decoding threads. Before it waits on a slow pipe, the output the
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
  parallel::ParallelFramingWriter writer(settings.threads, settings.level, parallel::kGroupsPerThreadWhileWaiting);
  sink.recycle_into([&writer](codec::ByteBuffer bytes) { writer.recycle(std::move(bytes)); });
  writer.expect_recycled();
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
    parallel::ParallelFramingReader reader(source, settings.threads, parallel::kGroupsPerThreadWhileWaiting);
    sink.recycle_into([&reader](codec::ByteBuffer bytes) { reader.recycle(std::move(bytes)); });
    reader.expect_recycled();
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
  keep_job_memory_mapped();
  IoResult<InputDescriptor> input = InputDescriptor::open(in);
  if (!input) return unexpected(JobError(input.error()));
  settings.threads = std::max<size_t>(settings.threads, 1);
  DescriptorSink sink(out, settings.decode ? &progress : nullptr);
  PieceInput pieces(*input, std::make_shared<PiecePool>(),
                    settings.decode ? PieceInput::Pieces::AsTheyCome : PieceInput::Pieces::Whole,
                    readers_for(settings.threads));
  return settings.decode ? decompress(pieces, sink, settings, progress) : compress(pieces, sink, settings, progress);
}

}  // namespace snapframe::command
