#include "stream/decompressor_state.h"

#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace snapframe::stream {
namespace {

// Appends a decoded block; the first one is taken over as it is, so a call
// that collects a single block copies nothing.
bool gather(codec::ByteBuffer& collected, codec::ByteBuffer block) {
  if (collected.empty()) {
    collected = std::move(block);
    return true;
  }
  return collected.append(block.data(), block.size());
}

AddonError out_of_memory() {
  return make_error(Status::GenericFailure, "failed to gather decompressed output");
}

}  // namespace

Result<std::unique_ptr<DecompressorState>> DecompressorState::start() {
  auto worker = spawn_decompressor_worker();
  if (!worker) {
    return unexpected(make_error(Status::GenericFailure,
                                 "failed to spawn snappy-decompressor worker thread: " +
                                     worker.error()));
  }
  return std::make_unique<DecompressorState>(std::move(*worker));
}

Result<void> DecompressorState::drain_output(codec::ByteBuffer& collected) {
  while (auto message = worker_.output.try_receive()) {
    if (auto* failure = std::get_if<DecodeFailure>(&*message)) {
      recorded_error_ = failure->message;
      return unexpected(make_error(Status::InvalidArg, std::move(failure->message)));
    }
    if (!gather(collected, std::move(std::get<DecodedData>(*message).bytes))) {
      return unexpected(out_of_memory());
    }
  }
  return {};
}

Result<codec::ByteBuffer> DecompressorState::update(codec::Bytes input) {
  if (recorded_error_) return unexpected(make_error(Status::InvalidArg, *recorded_error_));
  codec::ByteBuffer collected;
  if (auto drained = drain_output(collected); !drained) return unexpected(std::move(drained.error()));
  // Discarded without notice when the worker has stopped.
  worker_.input.send(std::vector<uint8_t>(input.begin(), input.end()));
  if (auto drained = drain_output(collected); !drained) return unexpected(std::move(drained.error()));
  return collected;
}

Result<codec::ByteBuffer> DecompressorState::finish() {
  worker_.input.close();
  if (recorded_error_) {
    // The worker stopped after sending the failure; whether it ended
    // abnormally after that does not matter any more.
    worker_.thread.join();
    worker_.output.close();
    return unexpected(make_error(Status::InvalidArg, *recorded_error_));
  }

  codec::ByteBuffer result;
  std::optional<AddonError> failure;
  while (auto message = worker_.output.receive()) {
    if (auto* decode_failure = std::get_if<DecodeFailure>(&*message)) {
      failure = make_error(Status::InvalidArg, std::move(decode_failure->message));
      break;
    }
    if (!gather(result, std::move(std::get<DecodedData>(*message).bytes))) {
      failure = out_of_memory();
      break;
    }
  }
  // Closed before the wait: after an early stop the worker may still be
  // blocked on a full queue, and closing lets its send fail.
  worker_.output.close();
  if (worker_.thread.join() == ThreadEnd::Abnormal) {
    failure = make_error(Status::GenericFailure, "decompressor worker thread panicked");
  }
  if (failure) return unexpected(std::move(*failure));
  return result;
}

}  // namespace snapframe::stream
