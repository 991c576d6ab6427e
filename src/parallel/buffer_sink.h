#pragma once
// Where the parallel framing writer and reader hand their output: whole
// buffers, in stream order, on the thread that drives them.

#include <cstdint>

#include "codec/byte_buffer.h"

namespace snapframe::parallel {

class BufferSink {
 public:
  virtual ~BufferSink() = default;
  // False when the bytes are not wanted any more (the reader of the output
  // is gone): the writer or reader then stops.
  virtual bool take(codec::ByteBuffer bytes) = 0;

  // From the reader, after a take: the output of the input's first
  // `through` bytes has all been handed over (for a progress count).
  virtual void input_done(uint64_t through) { (void)through; }
};

}  // namespace snapframe::parallel
