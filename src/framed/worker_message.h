#pragma once
// What travels between the JavaScript side and the decompressor's worker
// thread: input pieces (and, last, the memory for the rest of the output)
// one way; decoded blocks, the tail decoded into that memory, or the
// decoding failure that stopped the worker the other way.

#include <cstdint>
#include <variant>

#include "codec/byte_buffer.h"
#include "codec/codec_error.h"
#include "framed/thread_queue.h"

namespace snapframe::framed {

struct DecodedData {
  codec::ByteBuffer bytes;  // 1 to 65,536 bytes, in stream order
};

// Everything decoded after JavaScript closed the input, decoded into its
// OutputSpace with the first `headroom` bytes left free: room for the
// blocks sent before that JavaScript has not taken, which whoever takes
// them copies in front, handing the whole on as one buffer.
struct DecodedTail {
  codec::ByteBuffer bytes;  // the decoded bytes are [headroom, size)
  size_t headroom = 0;
};

using WorkerMessage = std::variant<DecodedData, DecodedTail, codec::CodecError>;

// Input pieces from JavaScript, each copied once; sending never waits.
using InputPiece = codec::ByteBuffer;

// Memory JavaScript sets aside, as it ends the input, for all the output it
// has not taken yet, sized by counting the chunk headers of its input
// (malloc hands the JavaScript thread memory it has used before, where a
// worker's allocation of that size would be fresh pages); `returned`
// counts the decoded bytes its updates took. The last item of the input.
struct OutputSpace {
  codec::ByteBuffer bytes;
  uint64_t returned = 0;
};

using InputItem = std::variant<InputPiece, OutputSpace>;
using InputSender = QueueSender<InputItem>;
using InputReceiver = QueueReceiver<InputItem>;

// Decoded output, bounded so that an unread instance holds little memory.
inline constexpr size_t kOutputQueueCapacity = 8;

// Input bytes that may wait for the worker before JavaScript waits for it:
// enough to keep it busy between updates, little enough that a producer
// faster than the decoder cannot pile up input.
inline constexpr size_t kMaxQueuedInput = size_t{4} << 20;
using OutputSender = QueueSender<WorkerMessage>;
using OutputReceiver = QueueReceiver<WorkerMessage>;

}  // namespace snapframe::framed
