#pragma once
// Decoded blocks on their way into one result, joined once at the end: a
// single block is taken over as it is, so a call that collects one block
// copies nothing. (Growing one buffer as blocks arrive measured no faster:
// each doubling copies again.)

#include <cstddef>
#include <vector>

#include "codec/byte_buffer.h"
#include "marshal/addon_error.h"

namespace snapframe::stream {

class Gathered {
 public:
  void add(codec::ByteBuffer block) {
    total_ += block.size();
    blocks_.push_back(std::move(block));
  }

  Result<codec::ByteBuffer> join() {
    if (blocks_.size() == 1) return std::move(blocks_.front());
    codec::ByteBuffer joined;
    if (!joined.allocate(total_)) {
      return unexpected(make_error(Status::GenericFailure, "failed to gather decompressed output"));
    }
    for (const codec::ByteBuffer& block : blocks_) {
      __builtin_memcpy(joined.data() + joined.size(), block.data(), block.size());
      joined.set_size(joined.size() + block.size());
    }
    blocks_.clear();
    total_ = 0;
    return joined;
  }

 private:
  std::vector<codec::ByteBuffer> blocks_;
  size_t total_ = 0;
};

}  // namespace snapframe::stream
