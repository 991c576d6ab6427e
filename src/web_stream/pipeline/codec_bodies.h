#pragma once
// The codec bodies of the two stream transforms. Each runs on a thread of
// the runtime's blocking pool for its whole life, blocking on the input
// channel and on a full output channel, and ends by letting go of both: the
// reader of the output then sees the end after the items already sent.

#include "codec/compress_level.h"
#include "web_stream/pipeline/items.h"

namespace snapframe::web_stream {

// Frames the input in the Snappy framing format, compressing each block at
// `level`, and sends it in chunks of 65,536 bytes or more (the last one
// shorter). A failure (the source's, as
// it came, or the writer's) follows the chunks handed off before it;
// nothing is sent once the reader of the output is gone.
void compress_body(InputReceiver input, OutputSender output, codec::CompressLevel level);

// Decodes framed input and sends each data chunk's content as one chunk.
// A failure (the codec's, "failed to fill whole buffer" for a stream cut
// inside a chunk, or the source's) follows the chunks decoded before it.
void decompress_body(InputReceiver input, OutputSender output);

}  // namespace snapframe::web_stream
