#pragma once
// What the decompressor's worker thread sends back: one decoded data chunk
// or the text of the decoding failure that stopped it.

#include <string>
#include <variant>

#include "codec/byte_buffer.h"
#include "stream/thread_queue.h"

namespace snapframe::stream {

struct DecodedData {
  codec::ByteBuffer bytes;  // 1 to 65,536 bytes, in stream order
};

struct DecodeFailure {
  std::string message;
};

using WorkerMessage = std::variant<DecodedData, DecodeFailure>;

// Input pieces from JavaScript, each copied once; the queue never waits.
using InputPiece = codec::ByteBuffer;
using InputSender = QueueSender<InputPiece>;
using InputReceiver = QueueReceiver<InputPiece>;

// Decoded output, bounded so that an unread instance holds little memory.
inline constexpr size_t kOutputQueueCapacity = 8;
using OutputSender = QueueSender<WorkerMessage>;
using OutputReceiver = QueueReceiver<WorkerMessage>;

}  // namespace snapframe::stream
