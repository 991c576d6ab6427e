#pragma once
// Decoded blocks on their way into one result, joined once at the end: a
// single block is taken over as it is, so a call that collects one block
// copies nothing. (Growing one buffer as blocks arrive measured no faster:
// each doubling copies again.) A tail from the worker, which decoded the
// rest of the stream into one allocation with free room at its front,
// takes the blocks before it into that room, so only they are copied.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "codec/byte_buffer.h"
#include "marshal/addon_error.h"

namespace snapframe::framed {

// Joined bytes: those of `bytes` from `offset` on.
struct Joined {
  codec::ByteBuffer bytes;
  size_t offset = 0;
};

class Gathered {
 public:
  void add(codec::ByteBuffer block) {
    total_ += block.size();
    blocks_.push_back(std::move(block));
  }

  // The last bytes of the result: `tail` from `headroom` on. Nothing is
  // added after it.
  void add_tail(codec::ByteBuffer tail, size_t headroom) {
    tail_.emplace(Joined{std::move(tail), headroom});
  }

  // Bytes of the blocks gathered so far (a tail not counted).
  size_t blocks_size() const { return total_; }

  // Copies the blocks, in order, to `out` (room for blocks_size() bytes)
  // and lets them go.
  void move_blocks_to(uint8_t* out) {
    for (const codec::ByteBuffer& block : blocks_) out = copy_to(out, block);
    reset();
  }

  marshal::Result<Joined> join() {
    if (tail_ && total_ <= tail_->offset) {
      Joined joined = std::move(*tail_);
      for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block) {
        joined.offset -= block->size();
        copy_to(joined.bytes.data() + joined.offset, *block);
      }
      reset();
      return joined;
    }
    if (!tail_ && blocks_.size() == 1) {
      Joined joined{std::move(blocks_.front())};
      reset();
      return joined;
    }
    // Several blocks, or more ahead of a tail than it left room for.
    const size_t tail_size = tail_ ? tail_->bytes.size() - tail_->offset : 0;
    Joined joined;
    if (!joined.bytes.allocate(total_ + tail_size)) {
      return unexpected(
          marshal::make_error(marshal::Status::GenericFailure, "failed to gather decompressed output"));
    }
    uint8_t* out = joined.bytes.data();
    for (const codec::ByteBuffer& block : blocks_) out = copy_to(out, block);
    if (tail_size != 0) __builtin_memcpy(out, tail_->bytes.data() + tail_->offset, tail_size);
    joined.bytes.set_size(total_ + tail_size);
    reset();
    return joined;
  }

 private:
  static uint8_t* copy_to(uint8_t* out, const codec::ByteBuffer& block) {
    if (!block.empty()) __builtin_memcpy(out, block.data(), block.size());
    return out + block.size();
  }

  void reset() {
    blocks_.clear();
    tail_.reset();
    total_ = 0;
  }

  std::vector<codec::ByteBuffer> blocks_;
  std::optional<Joined> tail_;
  size_t total_ = 0;
};

}  // namespace snapframe::framed
