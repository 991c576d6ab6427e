#pragma once
// The codec bodies of the two stream transforms. Each runs on a thread of
// the runtime's blocking pool for its whole life, blocking on the input
// channel and on a full output channel, and ends by letting go of both: the
// reader of the output then sees the end after the items already sent.

#include <cstddef>

#include "codec/compress_level.h"
#include "web_stream/pipeline/items.h"

namespace snapframe::web_stream {

// How a transform does its work, from the options of its call.
struct CodecSettings {
  // 1: the codec body's own thread does all of it, as it always has; more:
  // chunks are compressed or decoded on that many threads at once.
  size_t threads = 1;
  codec::CompressLevel level = codec::CompressLevel::fast;  // compressing only
};

// Frames the input in the Snappy framing format, compressing each block at
// the settings' level, and sends it in chunks of 65,536 bytes or more (the
// last one shorter); the bytes are the same for every thread count. A
// failure (the source's, as it came, or the writer's) follows the chunks
// handed off before it; nothing is sent once the reader of the output is
// gone.
void compress_body(InputReceiver input, OutputSender output, CodecSettings settings = {});

// Decodes framed input and sends each data chunk's content as one chunk
// (on several threads: the content of up to a group of data chunks). A
// failure (the codec's, "failed to fill whole buffer" for a stream cut
// inside a chunk, or the source's) follows every byte decoded before it.
void decompress_body(InputReceiver input, OutputSender output, CodecSettings settings = {});

}  // namespace snapframe::web_stream
