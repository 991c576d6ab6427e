#pragma once
// The thread that decodes one Decompressor's framed input: it takes pieces
// from the input queue, runs the framing reader over them and sends each
// decoded block, or the failure that stopped it, to the output queue.

#include <system_error>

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

}  // namespace snapframe::framed
