/*
 * Turns the queue of input pieces into one continuous run of bytes: refill steps to the next
 * non-empty piece, read copies across piece boundaries, and borrow lends a view when the current
 * piece holds all the bytes asked for.
 */
#include "stream/queue_reader.h"

#include <algorithm>
#include <cstring>

namespace snapframe::stream {

bool QueueReader::refill() {
  while (position_ == current_.size()) {
    auto next = input_.receive();
    if (!next) return false;  // closed and drained: end of input
    current_ = std::move(*next);
    position_ = 0;  // the piece may be empty: look again
  }
  return true;
}

size_t QueueReader::read(uint8_t* out, size_t n) {
  size_t copied = 0;
  while (copied < n && refill()) {
    const size_t step = std::min(n - copied, current_.size() - position_);
    std::memcpy(out + copied, current_.data() + position_, step);
    copied += step;
    position_ += step;
  }
  return copied;
}

codec::Bytes QueueReader::borrow(size_t n) {
  // An empty view takes nothing, so the same bytes can still be read. A lent view points into
  // current_ and lasts only until refill replaces that piece.
  if (!refill() || current_.size() - position_ < n) return {};
  const codec::Bytes lent{current_.data() + position_, n};
  position_ += n;
  return lent;
}

}  // namespace snapframe::stream
