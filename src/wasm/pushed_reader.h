#pragma once
// The framing reader driven by pushes instead of pulls: input arrives in
// pieces of any size, and a block is decoded only once its whole chunk is
// in. The reader itself takes a source that runs dry as the end of the
// stream, so it is shown only the complete chunks up to the last data chunk
// in (or a header it will refuse); the rest waits for more input or for the
// end. For callers without threads of their own: the WebAssembly build.

#include <cstddef>
#include <cstdint>

#include "codec/byte_buffer.h"
#include "codec/bytes.h"
#include "codec/codec_error.h"
#include "codec/framing_reader.h"

namespace snapframe::wasm {

class PushedReader {
 public:
  PushedReader() : source_(*this), reader_(source_) {}
  PushedReader(const PushedReader&) = delete;
  PushedReader& operator=(const PushedReader&) = delete;

  // Keeps a copy of the next bytes of the stream. False when memory runs out.
  [[nodiscard]] bool feed(codec::Bytes bytes);

  // Room for the next n bytes of the stream, to be written in place and
  // then taken with commit(n); nullptr when memory runs out.
  [[nodiscard]] uint8_t* room(size_t n);
  void commit(size_t n) { buffer_.set_size(buffer_.size() + n); }

  // The next decoded block (valid until the next call), or an empty view
  // when no complete data chunk waits. With `at_end`, the input is over:
  // empty then means the stream ended cleanly, and a cut chunk fails.
  codec::CodecResult<codec::Bytes> next_block(bool at_end);

  // The same, decoding into `out` (room for 65,536 bytes): the block's
  // length, 0 for none.
  codec::CodecResult<size_t> next_block_into(uint8_t* out, bool at_end);

 private:
  // Serves the reader the bytes in [pos_, limit_).
  class Window final : public codec::FrameSource {
   public:
    explicit Window(PushedReader& owner) : owner_(owner) {}
    size_t read(uint8_t* out, size_t n) override;
    codec::Bytes borrow(size_t n) override;

   private:
    PushedReader& owner_;
  };

  // Sets the window for the next block: all of the input at the end, else
  // what complete chunks allow.
  void set_limit(bool at_end);
  // Moves limit_ past the complete chunks after scan_ that end in a data
  // chunk, or up to a header the reader will refuse.
  void extend_limit();
  // Drops the consumed bytes once they are most of the buffer.
  void compact();

  codec::ByteBuffer buffer_;
  size_t pos_ = 0;    // next byte the reader takes
  size_t limit_ = 0;  // end of what the reader may take
  size_t scan_ = 0;   // first chunk not yet looked at, at or after limit_
  bool scan_identifier_seen_ = false;
  bool scan_stopped_ = false;  // a refused header was found: scan no more
  Window source_;
  codec::FramingReader reader_;
};

}  // namespace snapframe::wasm
