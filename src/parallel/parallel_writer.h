#pragma once
// A framing writer whose chunks are compressed on several threads: it cuts
// its input with the one-thread writer's rule (codec/block_splitter.h) and
// frames each block with the same function, so its output is byte for byte
// the one-thread writer's, whatever the thread count. Blocks are framed in
// groups on the compute pool and handed to the sink in order; at most a few
// groups per thread are in flight, which bounds the memory it holds.

#include <cstddef>
#include <deque>
#include <memory>

#include "codec/block_splitter.h"
#include "codec/byte_buffer.h"
#include "codec/bytes.h"
#include "codec/codec_error.h"
#include "codec/compress_level.h"
#include "parallel/buffer_sink.h"
#include "parallel/spare_buffers.h"
#include "parallel/window.h"
#include "runtime/ordered_work.h"

namespace snapframe::parallel {

// Blocks framed by one job: a quarter MiB of input, or up to
// kMaxBlocksPerGroup where the caller asks for more blocks cut in place.
inline constexpr size_t kBlocksPerGroup = 4;
inline constexpr size_t kMaxBlocksPerGroup = 8;

class ParallelFramingWriter {
 public:
  // `threads` (at least 1): the calling thread, which frames while it waits,
  // and up to threads - 1 of the compute pool. Every block is compressed at
  // `level`. At most `groups_per_thread` groups per thread are in flight,
  // and never more than kGroupsPerThread of those gathered into a copy: a
  // group cut from the caller's input holds only its output, a gathered one
  // its copy of the input as well. A group cut in place holds up to
  // `blocks_in_place` blocks (at most kMaxBlocksPerGroup), a gathered one
  // kBlocksPerGroup.
  explicit ParallelFramingWriter(size_t threads, codec::CompressLevel level = codec::CompressLevel::fast,
                                 size_t groups_per_thread = kGroupsPerThread,
                                 size_t blocks_in_place = kBlocksPerGroup);
  ~ParallelFramingWriter();

  ParallelFramingWriter(const ParallelFramingWriter&) = delete;
  ParallelFramingWriter& operator=(const ParallelFramingWriter&) = delete;

  // Takes input as FramingWriter::feed_input does. Blocks cut straight from
  // `input` are framed later: `owner` keeps its memory alive until then;
  // without an owner the caller must drain() before the memory goes. Waits
  // while the groups in flight are at their limit, handing the first to the
  // sink.
  codec::CodecResult<void> feed_input(codec::Bytes input, std::shared_ptr<const void> owner, BufferSink& sink);

  // Whether groups are in flight.
  bool in_flight() const { return !groups_.empty(); }

  // Waits for the first group in flight and hands it to the sink.
  codec::CodecResult<void> deliver_first(BufferSink& sink);

  // Starts framing the blocks complete so far that wait for their group to
  // fill; a pending block that is not full stays pending. Waits only while
  // the groups in flight are at their limit.
  codec::CodecResult<void> start_complete_blocks(BufferSink& sink);

  // The same, then waits for every group in flight and hands all of it to
  // the sink.
  codec::CodecResult<void> drain(BufferSink& sink);

  // The end of the stream: drain, the pending block included.
  codec::CodecResult<void> flush(BufferSink& sink);

  size_t pending_size() const noexcept { return splitter_.pending(); }

  // A buffer the sink took and is done with, for a later group to fill.
  void recycle(codec::ByteBuffer buffer) { spares_.give(std::move(buffer)); }
  // Every buffer the sink takes will come back through recycle().
  void expect_recycled() noexcept { spares_.expect_returns(); }

 private:
  struct Group;

  codec::CodecResult<void> gather(codec::Bytes run);
  codec::CodecResult<void> close_pending_block(BufferSink& sink);
  codec::CodecResult<void> frame_direct(codec::Bytes run, const std::shared_ptr<const void>& owner,
                                        BufferSink& sink);
  codec::CodecResult<void> submit(std::shared_ptr<Group> group, BufferSink& sink);
  codec::CodecResult<void> submit_gathered(BufferSink& sink);

  codec::BlockSplitter splitter_;
  std::shared_ptr<Group> gathering_;          // blocks gathered, the last one pending
  std::deque<std::shared_ptr<Group>> groups_;  // in flight, in stream order
  const size_t max_groups_;
  const size_t max_gathered_;
  size_t gathered_in_flight_ = 0;
  const size_t blocks_in_place_;
  const codec::CompressLevel level_;
  bool identifier_written_ = false;
  SpareBuffers spares_;
  runtime::OrderedWork work_;  // last: destroyed first, so no job outlives the groups
};

}  // namespace snapframe::parallel
