#pragma once
// What travels through a stream pipeline: the input channel carries copies
// of the source's chunks from the reader pump to the codec body, the output
// channel framed or decoded bytes from the body to the output stream. Each
// has room for a fixed number of items, which is what bounds a pipeline's
// memory and passes back-pressure from the reader of the output to the source.

#include <cstddef>
#include <variant>

#include "codec/byte_buffer.h"
#include "runtime/channel.h"
#include "web_stream/pipeline/pipeline_error.h"

namespace snapframe::web_stream {

inline constexpr std::size_t kChannelCapacity = 16;
// The output of a decoder on several threads: groups of 256 KiB, made faster
// than the JavaScript thread takes them, which stops for a collection of a
// few milliseconds every few tens of MiB of output (the external memory
// the Buffers report). 16 of them filled up within one, the decoder waited
// and its helpers ran dry; 32 (8 MiB) carry most streams over it.
inline constexpr std::size_t kParallelDecodeOutputCapacity = 32;

// Bytes (possibly none), or the source's failure as its last item.
using InputItem = std::variant<codec::ByteBuffer, PipelineError>;
// A chunk for the reader of the output, or the pipeline's failure as its last item.
using OutputItem = std::variant<codec::ByteBuffer, PipelineError>;

using InputSender = runtime::Sender<InputItem>;
using InputReceiver = runtime::Receiver<InputItem>;
using OutputSender = runtime::Sender<OutputItem>;
using OutputReceiver = runtime::Receiver<OutputItem>;

}  // namespace snapframe::web_stream
