#pragma once
// The native side of one active Compressor: the framing writer and the
// framed bytes produced but not yet handed to JavaScript.

#include <cstddef>
#include <optional>

#include "codec/byte_buffer.h"
#include "codec/bytes.h"
#include "codec/codec_error.h"
#include "codec/framing_writer.h"
#include "parallel/parallel_writer.h"

namespace snapframe::framed {

class CompressorState {
 public:
  // threads > 1: each call frames its blocks on that many threads, done by
  // the time it returns; the bytes are the same.
  explicit CompressorState(codec::CompressLevel level = codec::CompressLevel::fast, size_t threads = 1);
  CompressorState(const CompressorState&) = delete;
  CompressorState& operator=(const CompressorState&) = delete;

  // Frames what `input` pushes out of the pending block. On failure the
  // bytes framed before it stay in the output for the next call.
  codec::CodecResult<void> feed(codec::Bytes input);

  // Everything produced since the last take, leaving the output empty.
  codec::ByteBuffer take_output();

  // The same in place, for a caller that copies it out at once and then
  // calls clear_output(): the memory is kept for the next call.
  codec::Bytes output() const { return {produced_.data(), produced_.size()}; }
  void clear_output() { produced_.clear(); }

  // Frames the pending block (if any), short as it may be, and returns all
  // output not yet taken: a reader of it can decode every byte fed so far.
  // Used by finish() at the end of the stream.
  codec::CodecResult<codec::ByteBuffer> flush();

  // The same, leaving the output in place for output()/clear_output(): for
  // flush() on a live stream, which copies it out at once.
  codec::CodecResult<void> flush_in_place();

 private:
  class OutputSink final : public codec::FrameSink {
   public:
    explicit OutputSink(codec::ByteBuffer& out) : out_(out) {}
    bool write(codec::Bytes piece) override { return out_.append(piece.data(), piece.size()); }
    uint8_t* append_buffer(size_t n) override { return out_.append_room(n); }

   private:
    codec::ByteBuffer& out_;
  };

  class ProducedSink final : public parallel::BufferSink {
   public:
    explicit ProducedSink(codec::ByteBuffer& out) : out_(out) {}
    bool take(codec::ByteBuffer bytes) override { return out_.append(bytes.data(), bytes.size()); }

   private:
    codec::ByteBuffer& out_;
  };

  size_t pending_size() const;

  codec::FramingWriter writer_;
  std::optional<parallel::ParallelFramingWriter> parallel_;
  codec::ByteBuffer produced_;
};

}  // namespace snapframe::framed
