#include "parallel/parallel_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "codec/framing.h"

namespace snapframe::parallel {

namespace {

codec::CodecError out_of_memory() { return {codec::CodecErrorKind::OutOfMemory, "out of memory decoding a block"}; }

}  // namespace

// Up to kChunksPerGroup data chunks decoded by one job into one buffer. Their
// bodies lie in the source's memory (kept alive by `owners`) or in copies.
struct ParallelFramingReader::Group {
  std::array<codec::DataChunk, kChunksPerGroup> chunks;
  size_t count = 0;
  std::vector<std::shared_ptr<const void>> owners;
  std::vector<codec::ByteBuffer> copies;
  codec::ByteBuffer decoded;  // a spare, or empty
  bool keep_room = false;      // the buffer will come back: left at full size
  uint64_t input_end = 0;  // where the last chunk ends in the input
  std::optional<codec::CodecError> error;  // at chunk `count` of what was decoded

  // On a pool thread (or the owner's, while it waits). Stops at the first
  // bad chunk: what came before it is kept.
  void decode() {
    if (!make_room()) {
      error = out_of_memory();
    } else {
      size_t at = 0;
      for (size_t i = 0; i < count; ++i) {
        auto n = codec::decode_data_chunk(chunks[i], decoded.data() + at);
        if (!n) {
          error = std::move(n).error();
          break;
        }
        at += *n;
      }
      decoded.set_size(at);
      if (!keep_room) decoded.shrink_to_fit();
    }
    owners.clear();
    copies.clear();
  }

  // A spare is used as it is. Otherwise a full group, or one whose buffer
  // will come back, decodes into a block of the cache, which the output's
  // finaliser gives back once JavaScript lets go of it.
  bool make_room() {
    if (decoded.capacity() >= runtime::kCachedBlockSize) return true;
    if (!keep_room && count < kChunksPerGroup) return decoded.allocate(count * codec::kMaxBlockSize);
    decoded = codec::ByteBuffer::adopt(static_cast<uint8_t*>(runtime::take_cached_block()),
                                       runtime::kCachedBlockSize);
    return decoded.capacity() == runtime::kCachedBlockSize;
  }
};

static_assert(kChunksPerGroup * codec::kMaxBlockSize == runtime::kCachedBlockSize,
              "a full group fills one block of the cache");

ParallelFramingReader::ParallelFramingReader(codec::FrameSource& source, size_t threads, size_t groups_per_thread)
    : source_(source),
      lookahead_(*this),
      walker_(lookahead_),
      max_groups_(groups_in_flight(threads, groups_per_thread)),
      work_(threads > 1 ? threads - 1 : 0) {}

ParallelFramingReader::~ParallelFramingReader() = default;

size_t ParallelFramingReader::Lookahead::read(uint8_t* out, size_t n) {
  const size_t got = reader_.before_reading() ? reader_.source_.read(out, n) : 0;
  reader_.consumed_ += got;
  return got;
}

codec::Bytes ParallelFramingReader::Lookahead::borrow(size_t n) {
  const codec::Bytes lent = reader_.before_reading() ? reader_.source_.borrow(n) : codec::Bytes();
  reader_.consumed_ += lent.size();
  return lent;
}

// What is decoded goes out before a wait for input; false once stopped.
bool ParallelFramingReader::before_reading() {
  if (stopped_) return false;
  if (!source_.input_at_hand()) {
    submit_current();
    while (!stopped_ && !groups_.empty() && !source_.input_at_hand()) deliver_first();
  }
  return !stopped_;
}

ParallelFramingReader::Outcome ParallelFramingReader::read_all(BufferSink& sink) {
  sink_ = &sink;
  std::optional<codec::CodecError> walk_error;
  for (;;) {
    if (spare_room_.capacity() == 0 && !spare_room_.allocate(codec::kMaxChunkLength)) {
      walk_error = out_of_memory();
      break;
    }
    auto chunk = walker_.next({spare_room_.data(), spare_room_.data()});
    if (stopped_) break;
    if (!chunk) {
      walk_error = std::move(chunk).error();
      break;
    }
    if (!*chunk) break;
    add(**chunk);
    if (stopped_) break;
  }
  if (!stopped_) {
    submit_current();
    while (!stopped_ && !groups_.empty()) deliver_first();
  }
  if (stopped_) return std::move(*stopped_);
  if (walk_error) return {End::WalkFailed, std::move(walk_error)};
  return {End::Finished, std::nullopt};
}

void ParallelFramingReader::add(const codec::DataChunk& chunk) {
  if (!current_) current_ = std::make_shared<Group>();
  Group& group = *current_;
  codec::DataChunk kept = chunk;
  if (!chunk.borrowed) {
    // Read into the spare room: the group keeps it, and the next body gets a new one.
    group.copies.push_back(std::move(spare_room_));
  } else if (std::shared_ptr<const void> owner = source_.borrowed_owner()) {
    if (group.owners.empty() || group.owners.back() != owner) group.owners.push_back(std::move(owner));
  } else {
    codec::ByteBuffer copy;
    if (!copy.allocate(chunk.body.size())) {
      stopped_ = Outcome{End::DecodeFailed, out_of_memory()};
      return;
    }
    std::memcpy(copy.data(), chunk.body.data(), chunk.body.size());
    kept.body = {copy.data(), chunk.body.size()};
    group.copies.push_back(std::move(copy));
  }
  group.chunks[group.count++] = kept;
  group.input_end = consumed_;
  if (group.count == kChunksPerGroup) submit_current();
}

void ParallelFramingReader::submit_current() {
  if (!current_) return;
  while (!stopped_ && groups_.size() >= max_groups_) deliver_first();
  std::shared_ptr<Group> group = std::exchange(current_, nullptr);
  if (stopped_) return;
  group->keep_room = spares_.in_use();
  group->decoded = spares_.take();
  groups_.push_back(group);
  work_.push([group = std::move(group)] { group->decode(); });
}

void ParallelFramingReader::deliver_first() {
  work_.wait_front();
  work_.pop_front();
  std::shared_ptr<Group> group = std::move(groups_.front());
  groups_.pop_front();
  if (!group->decoded.empty() && !sink_->take(std::move(group->decoded))) {
    stopped_ = Outcome{End::SinkRefused, std::nullopt};
    return;
  }
  if (group->error) {
    stopped_ = Outcome{End::DecodeFailed, std::move(group->error)};
    return;
  }
  sink_->input_done(group->input_end);
}

}  // namespace snapframe::parallel
