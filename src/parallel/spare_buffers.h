#pragma once
// Output buffers a sink is done with, handed back to the parallel writer or
// reader that filled them, so that a long stream reuses the same memory
// instead of faulting in (and unmapping) fresh pages for every group. Only
// a sink that never keeps the bytes (one that writes them out) gives any
// back; for the others nothing changes. Used on the driving thread only.

#include <cstddef>
#include <vector>

#include "codec/byte_buffer.h"

namespace snapframe::parallel {

class SpareBuffers {
 public:
  // Once something was given back, fills leave their buffers at full size,
  // so that they fit the next group when they come back.
  bool in_use() const noexcept { return in_use_; }

  // The sink says up front that it gives every buffer back: the first fills
  // keep their room too, instead of shrinking and being replaced later.
  void expect_returns() noexcept { in_use_ = true; }

  void give(codec::ByteBuffer buffer) {
    in_use_ = true;
    if (spares_.size() < kMaxSpares && buffer.capacity() > 0) spares_.push_back(std::move(buffer));
  }

  // A spare, or an empty buffer.
  codec::ByteBuffer take() {
    if (spares_.empty()) return {};
    codec::ByteBuffer buffer = std::move(spares_.back());
    spares_.pop_back();
    buffer.clear();
    return buffer;
  }

 private:
  // More than the groups one stream has in flight at once.
  static constexpr size_t kMaxSpares = 64;
  std::vector<codec::ByteBuffer> spares_;
  bool in_use_ = false;
};

}  // namespace snapframe::parallel
