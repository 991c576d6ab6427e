#pragma once
// The framing reader's byte source on the worker thread: hands out the
// input pieces queued by JavaScript as one continuous stream of bytes.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "codec/bytes.h"
#include "codec/framing_reader.h"
#include "framed/worker_message.h"

namespace snapframe::framed {

class QueueReader final : public codec::FrameSource {
 public:
  explicit QueueReader(InputReceiver input) : input_(std::move(input)) {}

  // Copies n bytes, waiting for more pieces as needed; fewer only once the
  // input is closed and used up.
  size_t read(uint8_t* out, size_t n) override;

  // The next n bytes in place when they lie within one queued piece.
  codec::Bytes borrow(size_t n) override;

  // True once JavaScript has closed the input, so that every byte still to
  // come is already here. Never waits.
  bool input_complete();

  // The output space JavaScript queued as it closed the input, once
  // input_complete() has said so; nothing if it sent none.
  std::optional<OutputSpace> take_output_space() { return std::exchange(space_, std::nullopt); }

  // Wakes JavaScript if it waits for input room: there is output for it.
  void nudge_sender() { input_.nudge_sender(); }

 private:
  // Moves to the next non-empty piece once the current one is used up,
  // waiting for one; false at the end of input.
  bool refill();
  // Keeps the output space when `item` is one; false for a piece.
  bool keep_space(InputItem& item);

  InputReceiver input_;
  InputPiece current_;
  size_t position_ = 0;
  // The pieces still queued when the input was found closed; taken from
  // here, not from the queue, after that.
  std::deque<InputPiece> rest_;
  bool complete_ = false;
  std::optional<OutputSpace> space_;
};

}  // namespace snapframe::framed
