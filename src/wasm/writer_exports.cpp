// The framing writer as a handle JavaScript holds: each call's framed
// bytes are in the result until the next call on the same writer.

#include <memory>
#include <new>

#include "codec/byte_buffer.h"
#include "codec/framing_writer.h"
#include "wasm/call_result.h"
#include "wasm/level_number.h"

namespace snapframe::wasm {
namespace {

class BufferSink final : public codec::FrameSink {
 public:
  explicit BufferSink(codec::ByteBuffer& out) : out_(out) {}
  bool write(codec::Bytes piece) override { return out_.append(piece.data(), piece.size()); }
  uint8_t* append_buffer(size_t n) override { return out_.append_room(n); }

 private:
  codec::ByteBuffer& out_;
};

struct Writer {
  explicit Writer(codec::CompressLevel level) : framing(level) {}
  codec::FramingWriter framing;
  codec::ByteBuffer output;
};

int32_t report(Writer& writer, codec::CodecResult<void> framed) {
  if (!framed) return fail(std::move(framed).error());
  return succeed({writer.output.data(), writer.output.size()});
}

}  // namespace

// Null when memory runs out.
SF_EXPORT(sf_writer_new) Writer* sf_writer_new(int32_t level) {
  return new (std::nothrow) Writer(level_from_number(level));
}

SF_EXPORT(sf_writer_free) void sf_writer_free(Writer* writer) { std::unique_ptr<Writer> dropped(writer); }

SF_EXPORT(sf_writer_feed) int32_t sf_writer_feed(Writer* writer, const uint8_t* input, size_t n) {
  writer->output.clear();
  BufferSink sink(writer->output);
  return report(*writer, writer->framing.feed_input({input, n}, sink));
}

// Frames the pending block, short as it may be.
SF_EXPORT(sf_writer_flush) int32_t sf_writer_flush(Writer* writer) {
  writer->output.clear();
  BufferSink sink(writer->output);
  return report(*writer, writer->framing.flush(sink));
}

}  // namespace snapframe::wasm
