#include "parallel/parallel_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "codec/framing.h"
#include "codec/framing_error_text.h"
#include "codec/framing_writer.h"

namespace snapframe::parallel {

namespace {

Unexpected<codec::CodecError> out_of_memory() {
  return codec::codec_error(codec::CodecErrorKind::OutOfMemory, "out of memory framing a block");
}

}  // namespace

// Blocks framed by one job into one buffer: blocks cut from the caller's
// input (kept alive by `owner`), or gathered into a copy.
struct ParallelFramingWriter::Group {
  std::shared_ptr<const void> owner;
  codec::ByteBuffer gathered;  // room for kBlocksPerGroup blocks, or none
  std::array<codec::Bytes, kMaxBlocksPerGroup> blocks;
  size_t count = 0;
  size_t most_blocks = kBlocksPerGroup;  // of any group of this writer: a kept buffer's room
  bool identifier = false;  // the stream identifier goes first
  codec::CompressLevel level = codec::CompressLevel::fast;
  codec::ByteBuffer framed;  // a spare, or empty
  bool keep_room = false;    // the buffer will come back: left at full size
  bool failed = false;
  bool was_gathered = false;  // counted among the gathered groups in flight

  // On a pool thread (or the owner's, while it waits).
  void frame() {
    const size_t room = (identifier ? sizeof(codec::kStreamIdentifier) : 0) + count * codec::kMaxChunkRoom;
    const size_t full_room = sizeof(codec::kStreamIdentifier) + most_blocks * codec::kMaxChunkRoom;
    if (framed.capacity() < room && !framed.allocate(keep_room ? full_room : room)) {
      failed = true;
    } else {
      size_t at = 0;
      if (identifier) {
        std::memcpy(framed.data(), codec::kStreamIdentifier, sizeof(codec::kStreamIdentifier));
        at = sizeof(codec::kStreamIdentifier);
      }
      for (size_t i = 0; i < count; ++i) at += codec::frame_data_chunk(blocks[i], framed.data() + at, level);
      framed.set_size(at);
      if (!keep_room) framed.shrink_to_fit();
    }
    // The input is not needed any more; let it go as early as possible.
    owner.reset();
    gathered = codec::ByteBuffer();
  }
};

ParallelFramingWriter::ParallelFramingWriter(size_t threads, codec::CompressLevel level, size_t groups_per_thread,
                                             size_t blocks_in_place)
    : max_groups_(groups_in_flight(threads, groups_per_thread)),
      max_gathered_(groups_in_flight(threads, std::min(groups_per_thread, kGroupsPerThread))),
      blocks_in_place_(std::clamp<size_t>(blocks_in_place, 1, kMaxBlocksPerGroup)),
      level_(level),
      work_(threads > 1 ? threads - 1 : 0) {}

ParallelFramingWriter::~ParallelFramingWriter() = default;

codec::CodecResult<void> ParallelFramingWriter::feed_input(codec::Bytes input, std::shared_ptr<const void> owner,
                                                           BufferSink& sink) {
  return splitter_.feed(
      input, [&](codec::Bytes run) { return gather(run); }, [&] { return close_pending_block(sink); },
      [&](codec::Bytes run) { return frame_direct(run, owner, sink); });
}

// Appends to the pending block, which sits after the complete blocks of the
// gathering group.
codec::CodecResult<void> ParallelFramingWriter::gather(codec::Bytes run) {
  if (!gathering_) {
    gathering_ = std::make_shared<Group>();
    if (!gathering_->gathered.allocate(kBlocksPerGroup * codec::kMaxBlockSize)) {
      gathering_.reset();
      return out_of_memory();
    }
  }
  uint8_t* at = gathering_->gathered.data() + gathering_->count * codec::kMaxBlockSize + splitter_.pending();
  std::memcpy(at, run.data(), run.size());
  return {};
}

// The pending block is complete: it joins its group's blocks.
codec::CodecResult<void> ParallelFramingWriter::close_pending_block(BufferSink& sink) {
  // A hand-off the sink refused took the group holding the pending block
  // with it: the stream has failed and nothing is left to frame.
  if (!gathering_) return {};
  Group& group = *gathering_;
  group.blocks[group.count] = {group.gathered.data() + group.count * codec::kMaxBlockSize, splitter_.pending()};
  if (++group.count < kBlocksPerGroup) return {};
  return submit_gathered(sink);
}

codec::CodecResult<void> ParallelFramingWriter::submit_gathered(BufferSink& sink) {
  if (!gathering_ || gathering_->count == 0) return {};
  return submit(std::exchange(gathering_, nullptr), sink);
}

codec::CodecResult<void> ParallelFramingWriter::frame_direct(codec::Bytes run,
                                                             const std::shared_ptr<const void>& owner,
                                                             BufferSink& sink) {
  // Blocks gathered before come first.
  if (auto submitted = submit_gathered(sink); !submitted) return submitted;
  while (!run.empty()) {
    auto group = std::make_shared<Group>();
    group->owner = owner;
    while (!run.empty() && group->count < blocks_in_place_) {
      const size_t n = std::min(run.size(), codec::kMaxBlockSize);
      group->blocks[group->count++] = run.first(n);
      run = run.subspan(n);
    }
    if (auto submitted = submit(std::move(group), sink); !submitted) return submitted;
  }
  return {};
}

codec::CodecResult<void> ParallelFramingWriter::submit(std::shared_ptr<Group> group, BufferSink& sink) {
  group->was_gathered = group->gathered.capacity() != 0;
  while (groups_.size() >= max_groups_ || (group->was_gathered && gathered_in_flight_ >= max_gathered_)) {
    if (auto delivered = deliver_first(sink); !delivered) return delivered;
  }
  if (group->was_gathered) ++gathered_in_flight_;
  group->level = level_;
  group->most_blocks = std::max(blocks_in_place_, kBlocksPerGroup);
  group->keep_room = spares_.in_use();
  group->framed = spares_.take();
  if (!identifier_written_) {
    group->identifier = true;
    identifier_written_ = true;
  }
  groups_.push_back(group);
  work_.push([group = std::move(group)] { group->frame(); });
  return {};
}

codec::CodecResult<void> ParallelFramingWriter::deliver_first(BufferSink& sink) {
  work_.wait_front();
  work_.pop_front();
  std::shared_ptr<Group> group = std::move(groups_.front());
  groups_.pop_front();
  if (group->was_gathered) --gathered_in_flight_;
  if (group->failed) return out_of_memory();
  if (!sink.take(std::move(group->framed))) return codec::codec_error(codec::detail::sink_refused_error());
  return {};
}

codec::CodecResult<void> ParallelFramingWriter::start_complete_blocks(BufferSink& sink) {
  if (gathering_ && gathering_->count > 0) {
    // The complete blocks go; the pending one moves to a group of its own.
    std::shared_ptr<Group> complete = std::exchange(gathering_, nullptr);
    if (const size_t pending = splitter_.pending(); pending > 0) {
      gathering_ = std::make_shared<Group>();
      if (!gathering_->gathered.allocate(kBlocksPerGroup * codec::kMaxBlockSize)) return out_of_memory();
      std::memcpy(gathering_->gathered.data(), complete->gathered.data() + complete->count * codec::kMaxBlockSize,
                  pending);
    }
    return submit(std::move(complete), sink);
  }
  return {};
}

codec::CodecResult<void> ParallelFramingWriter::drain(BufferSink& sink) {
  if (auto started = start_complete_blocks(sink); !started) return started;
  while (in_flight()) {
    if (auto delivered = deliver_first(sink); !delivered) return delivered;
  }
  return {};
}

codec::CodecResult<void> ParallelFramingWriter::flush(BufferSink& sink) {
  if (auto closed = splitter_.flush([&] { return close_pending_block(sink); }); !closed) return closed;
  return drain(sink);
}

}  // namespace snapframe::parallel
