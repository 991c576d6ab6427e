#pragma once
// The native side of one active Decompressor: the JavaScript side's ends of
// its worker's queues, the worker thread, and the failure the worker
// reported, which every later call repeats.

#include <cstdint>
#include <memory>
#include <optional>

#include "codec/byte_buffer.h"
#include "codec/bytes.h"
#include "codec/codec_error.h"
#include "codec/framed_size.h"
#include "marshal/addon_error.h"
#include "framed/decompressor_worker.h"
#include "framed/gathered.h"

namespace snapframe::framed {

class DecompressorState {
 public:
  // Starts the worker thread; GenericFailure naming the system's reason
  // when it cannot be started.
  static marshal::Result<std::unique_ptr<DecompressorState>> start();

  // Queues a copy of `input` and collects the output ready; waits for the
  // worker only while more than kMaxQueuedInput bytes of input are queued,
  // collecting what it decodes meanwhile. A failure taken from the worker
  // is recorded and returned (InvalidArg), and so is a failure recorded
  // earlier.
  marshal::Result<Gathered> update(codec::Bytes input);

  // Ends the input: the worker decodes what is queued, then stops. Never
  // waits; finish() ends it too. Sets aside the memory for the output not
  // yet taken first, for the worker to decode into.
  void end_input();

  // Ends the input and waits for the worker, taking its output meanwhile so
  // that it never stays blocked on a full queue. For the background step;
  // the blocks are joined by the caller.
  marshal::Result<Gathered> finish();

  // Dropping an unfinished state closes both queues and detaches the
  // thread, which then ends on its own; nothing waits.
  ~DecompressorState() = default;

  explicit DecompressorState(DecompressorWorker worker) : worker_(std::move(worker)) {}

 private:
  DecompressorWorker worker_;
  std::optional<codec::CodecError> recorded_error_;
  // What the input given so far decodes to, and how much of that the
  // updates have returned: the size of the output space at the end.
  codec::FramedSizeCounter input_size_;
  uint64_t returned_ = 0;
};

}  // namespace snapframe::framed
