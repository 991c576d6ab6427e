#include "framed/decompressor_state.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "marshal/input_data.h"

namespace snapframe::framed {

namespace {

// Adds a data message (a block, or the tail the worker decoded at once).
void add_message(Gathered& collected, WorkerMessage message) {
  if (auto* tail = std::get_if<DecodedTail>(&message)) {
    collected.add_tail(std::move(tail->bytes), tail->headroom);
  } else {
    collected.add(std::move(std::get<DecodedData>(message).bytes));
  }
}

}  // namespace

marshal::Result<std::unique_ptr<DecompressorState>> DecompressorState::start() {
  auto worker = spawn_decompressor_worker();
  if (!worker) {
    return unexpected(marshal::make_error(marshal::Status::GenericFailure,
                                          std::string("failed to spawn ") + kDecompressorThreadName +
                                              " worker thread: " + worker.error().message()));
  }
  return std::make_unique<DecompressorState>(std::move(*worker));
}

marshal::Result<Gathered> DecompressorState::update(codec::Bytes input) {
  if (recorded_error_) {
    return unexpected(marshal::codec_failure(*recorded_error_, marshal::CodecCaller::Decompressor));
  }
  // The one copy of the input; the caller may reuse its array at once.
  InputPiece piece;
  if (!piece.allocate(input.size())) {
    return unexpected(
        marshal::make_error(marshal::Status::GenericFailure, "failed to allocate memory for the input"));
  }
  if (!input.empty()) __builtin_memcpy(piece.data(), input.data(), input.size());
  piece.set_size(input.size());
  // Discarded without notice when the worker has stopped.
  worker_.input.send(std::move(piece), input.size());
  input_size_.feed(input);
  // Waits for the worker while much input is queued (a caller feeding in
  // a loop outruns it), taking its output meanwhile.
  std::vector<WorkerMessage> messages;
  take_output_keeping_up(worker_, messages);
  Gathered collected;
  for (WorkerMessage& message : messages) {
    if (auto* failure = std::get_if<codec::CodecError>(&message)) {
      recorded_error_ = *failure;
      return unexpected(marshal::codec_failure(std::move(*failure), marshal::CodecCaller::Decompressor));
    }
    add_message(collected, std::move(message));
  }
  // Blocks only: a tail comes after end_input, when updates are over.
  returned_ += collected.blocks_size();
  return collected;
}

void DecompressorState::end_input() {
  const uint64_t total = input_size_.total();
  if (!recorded_error_ && total > returned_ && total - returned_ <= SIZE_MAX) {
    OutputSpace space{{}, returned_};
    if (space.bytes.allocate(static_cast<size_t>(total - returned_))) {
      worker_.input.send(std::move(space));
    }
  }
  worker_.input.close();
}

marshal::Result<Gathered> DecompressorState::finish() {
  worker_.input.close();
  if (recorded_error_) {
    // The worker stopped after sending the failure; whether it ended
    // abnormally after that does not matter any more.
    worker_.thread.join();
    worker_.output.close();
    return unexpected(marshal::codec_failure(*recorded_error_, marshal::CodecCaller::Decompressor));
  }

  Gathered result;
  std::optional<marshal::AddonError> failure;
  // A tail is the worker's last message: the wait for the queue to close
  // is spared.
  bool tail_taken = false;
  while (!failure && !tail_taken) {
    std::optional<WorkerMessage> message = worker_.output.receive();
    if (!message) break;
    if (auto* decode_failure = std::get_if<codec::CodecError>(&*message)) {
      failure = marshal::codec_failure(std::move(*decode_failure), marshal::CodecCaller::Decompressor);
    } else {
      tail_taken = std::holds_alternative<DecodedTail>(*message);
      add_message(result, std::move(*message));
    }
  }
  // Closed before the wait: after an early stop the worker may still be
  // blocked on a full queue, and closing lets its send fail.
  worker_.output.close();
  if (worker_.thread.join() == ThreadEnd::Abnormal) {
    // Callers match this text exactly.
    failure = marshal::make_error(marshal::Status::GenericFailure, "decompressor worker thread panicked");
  }
  if (failure) return unexpected(std::move(*failure));
  return result;
}

}  // namespace snapframe::framed
