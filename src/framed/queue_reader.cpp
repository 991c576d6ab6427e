/*
 * Turns the queued input items into one byte stream. read() and borrow() both go through refill(),
 * which takes pieces from the queue until input_complete() finds it ended, and from rest_ after
 * that. keep_space() sifts the output space out on either path, so that its memory is not read as
 * input.
 */
#include "framed/queue_reader.h"

#include <algorithm>
#include <cstring>
#include <variant>

namespace snapframe::framed {

bool QueueReader::refill() {
  while (position_ == current_.size()) {
    if (complete_) {
      if (rest_.empty()) return false;  // end of input
      current_ = std::move(rest_.front());
      rest_.pop_front();
    } else {
      std::optional<InputItem> item = input_.receive();
      if (!item) return false;  // closed and drained: end of input
      if (keep_space(*item)) continue;
      current_ = std::move(std::get<InputPiece>(*item));
    }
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
  // refill() comes first, so that a used-up piece is replaced before its length is judged. With 3
  // bytes left and n = 5 the result is empty and those 3 stay unread for read().
  if (!refill() || current_.size() - position_ < n) return {};
  const codec::Bytes lent{current_.data() + position_, n};
  position_ += n;
  return lent;
}

bool QueueReader::input_complete() {
  if (complete_) return true;
  std::deque<InputItem> queued;
  if (!input_.take_all_if_ended(queued)) return false;
  complete_ = true;
  for (InputItem& item : queued) {
    if (!keep_space(item)) rest_.push_back(std::move(std::get<InputPiece>(item)));
  }
  return true;
}

bool QueueReader::keep_space(InputItem& item) {
  auto* space = std::get_if<OutputSpace>(&item);
  if (space == nullptr) return false;
  space_ = std::move(*space);
  return true;
}

}  // namespace snapframe::framed
