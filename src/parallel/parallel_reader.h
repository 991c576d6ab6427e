#pragma once
// A framing reader that decodes on several threads. The calling thread walks
// the chunk headers in order (codec/chunk_walker.h, as the one-thread reader
// does); data chunks are decoded and their checksums tested in groups on the
// compute pool, and the decoded bytes reach the sink in stream order, one
// buffer per group. At a bad chunk, every byte of the chunks before it is
// handed over first, then the failure is the one the one-thread reader
// reports. At most a few groups per thread are in flight.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>

#include "codec/byte_buffer.h"
#include "codec/chunk_walker.h"
#include "codec/codec_error.h"
#include "codec/frame_source.h"
#include "parallel/buffer_sink.h"
#include "parallel/spare_buffers.h"
#include "parallel/window.h"
#include "runtime/block_cache.h"
#include "runtime/ordered_work.h"

namespace snapframe::parallel {

// Data chunks decoded by one job: up to a quarter MiB of output.
inline constexpr size_t kChunksPerGroup = 4;

class ParallelFramingReader {
 public:
  enum class End {
    Finished,     // the input ended at a chunk boundary, all handed over
    SinkRefused,  // the sink took no more; nothing else was read
    WalkFailed,   // the walk over the headers failed, after all before it
    DecodeFailed  // a chunk failed to decode, after all before it
  };
  struct Outcome {
    End end = End::Finished;
    std::optional<codec::CodecError> error;  // for the two failures
  };

  // `threads` (at least 1): the calling thread, which also decodes while it
  // waits, and up to threads - 1 of the compute pool; at most
  // `groups_per_thread` groups per thread in flight. The source must outlive
  // the reader.
  ParallelFramingReader(codec::FrameSource& source, size_t threads, size_t groups_per_thread = kGroupsPerThread);
  ~ParallelFramingReader();

  ParallelFramingReader(const ParallelFramingReader&) = delete;
  ParallelFramingReader& operator=(const ParallelFramingReader&) = delete;

  // Reads the stream to its end or first failure, handing decoded bytes to
  // `sink`. Before it waits for input that has not arrived, it hands over
  // what has been decoded, so a slow source sees its bytes come out as soon
  // as the one-thread reader would give them. Call once.
  Outcome read_all(BufferSink& sink);

  // A buffer the sink took and is done with, for a later group to fill
  // (from the sink's take, on the calling thread).
  void recycle(codec::ByteBuffer buffer) { spares_.give(std::move(buffer)); }
  // Every buffer the sink takes will come back through recycle().
  void expect_recycled() noexcept { spares_.expect_returns(); }

 private:
  struct Group;

  // The source as the walker sees it: hands over finished groups before
  // waiting on the real one, and reads nothing once the reading has stopped.
  class Lookahead final : public codec::FrameSource {
   public:
    explicit Lookahead(ParallelFramingReader& reader) : reader_(reader) {}
    size_t read(uint8_t* out, size_t n) override;
    codec::Bytes borrow(size_t n) override;

   private:
    ParallelFramingReader& reader_;
  };

  bool before_reading();
  codec::ChunkRoom room();
  void add(const codec::DataChunk& chunk);
  void submit_current();
  void deliver_first();

  runtime::BlockCacheUse cache_use_;  // blocks given back are kept while a reader lives
  codec::FrameSource& source_;
  uint64_t consumed_ = 0;  // bytes the walker has taken from the source
  Lookahead lookahead_;
  codec::ChunkWalker walker_;
  BufferSink* sink_ = nullptr;
  codec::ByteBuffer spare_room_;  // where the next body the source cannot lend is read
  std::shared_ptr<Group> current_;
  std::deque<std::shared_ptr<Group>> groups_;  // in flight, in stream order
  const size_t max_groups_;
  SpareBuffers spares_;
  std::optional<Outcome> stopped_;  // set once a group failed or the sink refused
  runtime::OrderedWork work_;       // last: destroyed first, so no job outlives the groups
};

}  // namespace snapframe::parallel
