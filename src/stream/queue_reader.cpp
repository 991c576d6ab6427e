#include "stream/queue_reader.h"

#include <algorithm>
#include <cstring>

namespace snapframe::stream {

size_t QueueReader::read(uint8_t* out, size_t n) {
  size_t copied = 0;
  while (copied < n) {
    if (position_ == current_.size()) {
      auto next = input_.receive();
      if (!next) break;  // closed and drained: end of input
      current_ = std::move(*next);
      position_ = 0;
      continue;  // the piece may be empty
    }
    const size_t step = std::min(n - copied, current_.size() - position_);
    std::memcpy(out + copied, current_.data() + position_, step);
    copied += step;
    position_ += step;
  }
  return copied;
}

}  // namespace snapframe::stream
