#pragma once
// What the reader pump consumes: a source that hands out one chunk at a time
// without ever blocking. In the addon it reads a JavaScript ReadableStream;
// tests give it fakes.

#include <variant>

#include "codec/byte_buffer.h"
#include "runtime/job.h"
#include "stream_web/pipeline/pipeline_error.h"

namespace snapframe::stream_web {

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
  virtual SourceOutcome next_chunk(runtime::Job wake) = 0;
};

}  // namespace snapframe::stream_web
