#pragma once
// What the reader pump consumes: a source that hands out one chunk at a time
// without ever blocking. In the addon it reads a JavaScript ReadableStream;
// tests give it fakes.

#include <variant>

#include "codec/byte_buffer.h"
#include "runtime/job.h"
#include "web_stream/pipeline/items.h"
#include "web_stream/pipeline/pipeline_error.h"

namespace snapframe::web_stream {

struct SourceEnd {};
struct SourceNotYet {};

// A chunk's bytes are the pipeline's own copy: nothing on a runtime thread
// reads memory that JavaScript could free or detach meanwhile.
using SourceOutcome = std::variant<codec::ByteBuffer, PipelineError, SourceEnd, SourceNotYet>;

class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // A chunk, the source's failure (after which it reports the end), the end,
  // or not yet: then `wake` is called, from any thread, once asking again is
  // worth it, and the caller asks again with a new wake-up. Never blocks.
  // `lane_open`: the caller holds no chunk, so the source may use the lane
  // (below) until the next call.
  virtual SourceOutcome next_chunk(runtime::Job wake, bool lane_open) = 0;

  // Lets the source send its chunks into `input` itself, and ask for the
  // next at once, while its consumer waits on it with nothing in hand, the
  // queue has room and the output is still wanted; the consumer then hears
  // from it only for what needs it (a full queue, a failure, the end).
  // Called once, before the first next_chunk. A source may ignore it.
  virtual void open_lane(InputSender input, OutputSender output_watch) {
    (void)input;
    (void)output_watch;
  }
};

}  // namespace snapframe::web_stream
