// Arbitrary bytes through the framing reader, handed over in pieces: no
// crash, no access outside the buffers, the same blocks and the same failure
// whatever the read sizes, and what reads back frames and reads back again.
// The size counted off the chunk headers, in pieces too, is never less than
// what the reader delivers, and equal to it for a stream read to its end.
//
// The first input byte chooses the largest read; the rest is the stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/framed_size.h"
#include "codec/framing.h"
#include "codec/framing_reader.h"
#include "codec/framing_writer.h"

using namespace snapframe::codec;

namespace {

class PieceSource : public FrameSource {
 public:
  PieceSource(const uint8_t* data, size_t size, size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  size_t read(uint8_t* out, size_t n) override {
    // Vary the piece a little so reads do not fall into step with chunks.
    const size_t want = std::min(n, 1 + (piece_ + turn_++ * 7) % (2 * piece_));
    const size_t take = std::min(want, size_ - pos_);
    if (take) std::memcpy(out, data_ + pos_, take);
    pos_ += take;
    return take;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t piece_;
  size_t pos_ = 0;
  size_t turn_ = 0;
};

struct Outcome {
  std::vector<uint8_t> content;
  std::vector<size_t> block_sizes;
  std::optional<std::string> error;
};

Outcome read_all(FrameSource& source) {
  FramingReader reader(source);
  Outcome out;
  for (;;) {
    auto block = reader.next_block();
    if (!block) {
      out.error = block.error().message;
      return out;
    }
    if (block->empty()) return out;
    if (block->size() > kMaxBlockSize) std::abort();
    out.block_sizes.push_back(block->size());
    out.content.insert(out.content.end(), block->begin(), block->end());
  }
}

class VectorSink : public FrameSink {
 public:
  bool write(Bytes piece) override {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    return true;
  }
  std::vector<uint8_t> bytes;
};

class WholeSource : public FrameSource {
 public:
  WholeSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t read(uint8_t* out, size_t n) override {
    const size_t take = std::min(n, size_ - pos_);
    if (take) std::memcpy(out, data_ + pos_, take);
    pos_ += take;
    return take;
  }
  // Lends chunk bodies in place, so the comparison with PieceSource covers
  // both ways a body reaches the reader.
  Bytes borrow(size_t n) override {
    if (size_ - pos_ < n) return {};
    const Bytes lent{data_ + pos_, n};
    pos_ += n;
    return lent;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  // A copy of exactly the stream's bytes so that any over-read shows.
  const size_t stream_size = size - 1;
  std::unique_ptr<uint8_t[]> stream(new uint8_t[stream_size ? stream_size : 1]);
  if (stream_size) std::memcpy(stream.get(), data + 1, stream_size);

  PieceSource pieces(stream.get(), stream_size, piece);
  WholeSource whole(stream.get(), stream_size);
  const Outcome in_pieces = read_all(pieces);
  const Outcome at_once = read_all(whole);
  if (in_pieces.content != at_once.content || in_pieces.block_sizes != at_once.block_sizes ||
      in_pieces.error != at_once.error) {
    std::abort();
  }
  FramedSizeCounter counter;
  for (size_t at = 0; at < stream_size; at += piece) {
    counter.feed({stream.get() + at, std::min(piece, stream_size - at)});
  }
  if (counter.total() < at_once.content.size()) std::abort();
  if (in_pieces.error) return 0;
  if (counter.total() != at_once.content.size()) std::abort();

  FramingWriter writer;
  VectorSink sink;
  if (!writer.feed_input(in_pieces.content, sink) || !writer.flush(sink)) std::abort();
  WholeSource again(sink.bytes.data(), sink.bytes.size());
  const Outcome reread = read_all(again);
  if (reread.error || reread.content != in_pieces.content) std::abort();
  return 0;
}
