#pragma once
// The thread that decodes one Decompressor's framed input: it takes pieces
// from the input queue, runs the framing reader over them and sends each
// decoded block, or the failure that stopped it, to the output queue.

#include <cstddef>
#include <system_error>
#include <vector>

#include "common/expected.h"
#include "framed/named_thread.h"
#include "framed/worker_message.h"

namespace snapframe::framed {

// The JavaScript side's ends of a running worker.
struct DecompressorWorker {
  InputSender input;
  OutputReceiver output;
  NamedThread thread;
};

// The name JavaScript users see in thread lists; Linux keeps its first 15
// bytes.
inline constexpr const char* kDecompressorThreadName = "snappy-decompressor";

// Creates both queues and starts the worker thread. On failure, the
// system's reason the thread could not be started.
Expected<DecompressorWorker, std::error_code> spawn_decompressor_worker();

// Moves the messages the worker has ready to `out`; then, while more than
// `max_queued` bytes of input wait for it, waits for the worker to take
// input or send output, moving that output too, so that the worker never
// stays blocked on a full output queue meanwhile. Returns once the input
// waiting is below the bound, after a failure message, or when the worker
// has stopped. This bounds the input a fast producer can pile up.
void take_output_keeping_up(DecompressorWorker& worker, std::vector<WorkerMessage>& out,
                            size_t max_queued = kMaxQueuedInput);

}  // namespace snapframe::framed
