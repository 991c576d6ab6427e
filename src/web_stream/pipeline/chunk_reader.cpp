/*
 * Moves a cursor through one received buffer at a time; read and borrow share it, and fill
 * receives the next buffer only once it is used up.
 */
#include "web_stream/pipeline/chunk_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace snapframe::web_stream {

ChunkReader::ChunkReader(InputReceiver input) : input_(std::move(input)) {}

bool ChunkReader::fill() {
  // A loop, since a received buffer may be empty.
  while (position_ == current_->size()) {
    if (ended_) return false;
    runtime::RecvResult<InputItem> item = input_.recv();
    if (!item) {
      ended_ = true;
      return false;
    }
    if (auto* error = std::get_if<PipelineError>(&*item)) {
      failure_ = std::move(*error);
      ended_ = true;
      return false;
    }
    // A fresh buffer, so a share from borrowed_owner keeps the old bytes alive.
    current_ = std::make_shared<codec::ByteBuffer>(std::get<codec::ByteBuffer>(std::move(*item)));
    position_ = 0;
  }
  return true;
}

size_t ChunkReader::read(uint8_t* out, size_t n) {
  if (!fill()) return 0;
  const size_t step = std::min(n, current_->size() - position_);
  std::memcpy(out, current_->data() + position_, step);
  position_ += step;
  return step;
}

codec::Bytes ChunkReader::borrow(size_t n) {
  // With 10 bytes left, borrow(12) lends nothing and leaves the cursor, so read can still copy
  // those 10.
  if (!fill() || current_->size() - position_ < n) return {};
  const codec::Bytes lent(current_->data() + position_, n);
  position_ += n;
  return lent;
}

bool ChunkReader::input_at_hand() { return ended_ || position_ < current_->size() || input_.queued() > 0; }

}  // namespace snapframe::web_stream
