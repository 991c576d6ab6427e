#pragma once
// Where the parallel framing writer and reader hand their output: whole
// buffers, in stream order, on the thread that drives them.

#include "codec/byte_buffer.h"

namespace snapframe::parallel {

class BufferSink {
 public:
  virtual ~BufferSink() = default;
  // False when the bytes are not wanted any more (the reader of the output
  // is gone): the writer or reader then stops.
  virtual bool take(codec::ByteBuffer bytes) = 0;
};

}  // namespace snapframe::parallel
