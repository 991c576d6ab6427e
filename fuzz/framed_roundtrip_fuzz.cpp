// Arbitrary data framed in arbitrary pieces, then read back in other pieces:
// the same bytes come back in blocks of at most 64 KiB, and the size counted
// off the headers is exact. Framing into a sink that lends room gives the
// same stream.
//
// Byte 0 picks the write piece sizes, byte 1 the read piece sizes, byte 2
// how many times the rest is repeated (each copy slightly changed), so that
// short fuzz inputs still make streams of several 64 KiB blocks, and the
// compression level.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/framed_size.h"
#include "codec/framing.h"
#include "codec/framing_reader.h"
#include "codec/framing_writer.h"

using namespace snapframe::codec;

namespace {

// Gathers the stream; when `lends`, offers the writer room at its end, so
// chunks are compressed in place, as the Compressor's sink does.
class VectorSink : public FrameSink {
 public:
  explicit VectorSink(bool lends) : lends_(lends) {}
  bool write(Bytes piece) override {
    if (lent_) {
      const size_t at = bytes.size() - lent_;
      lent_ = 0;
      if (piece.data() == bytes.data() + at) {
        bytes.resize(at + piece.size());
        return true;
      }
      bytes.resize(at);
    }
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    return true;
  }
  uint8_t* append_buffer(size_t n) override {
    if (!lends_) return nullptr;
    if (lent_) std::abort();  // lent twice without a write between
    lent_ = n;
    bytes.resize(bytes.size() + n);
    return bytes.data() + bytes.size() - n;
  }
  std::vector<uint8_t> bytes;

 private:
  bool lends_;
  size_t lent_ = 0;
};

// Piece sizes from a selector byte: from single bytes to more than a block.
class PieceSizes {
 public:
  explicit PieceSizes(uint8_t selector)
      : limit_(std::array<size_t, 4>{64, 4096, 150000, SIZE_MAX}[selector & 3]),
        step_(1 + (selector >> 2)) {}
  size_t next(size_t left) {
    const size_t turn = turn_++;
    if (turn % 5 == 4) return 0;  // an empty piece now and then
    const size_t want = limit_ == SIZE_MAX ? left : 1 + (turn * step_ * 7919) % limit_;
    return std::min(want, left);
  }

 private:
  size_t limit_;
  size_t step_;
  size_t turn_ = 0;
};

class PieceSource : public FrameSource {
 public:
  PieceSource(const std::vector<uint8_t>& bytes, uint8_t selector) : bytes_(bytes), sizes_(selector) {}
  size_t read(uint8_t* out, size_t n) override {
    const size_t left = std::min(n, bytes_.size() - pos_);
    // A source only reports 0 at the end.
    const size_t take = left ? std::max<size_t>(1, sizes_.next(left)) : 0;
    if (take) std::memcpy(out, bytes_.data() + pos_, take);
    pos_ += take;
    return take;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  PieceSizes sizes_;
  size_t pos_ = 0;
};

std::vector<uint8_t> frame(const std::vector<uint8_t>& data, uint8_t selector, bool lend, CompressLevel level) {
  FramingWriter writer(level);
  VectorSink sink(lend);
  PieceSizes sizes(selector);
  for (size_t at = 0; at < data.size();) {
    const size_t n = sizes.next(data.size() - at);
    if (!writer.feed_input(Bytes(data.data() + at, n), sink)) std::abort();
    at += n;
  }
  if (!writer.flush(sink)) std::abort();
  return std::move(sink.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size) {
  if (size < 3) return 0;
  const uint8_t write_selector = in[0], read_selector = in[1];
  const size_t copies = 1 + in[2] % 48;
  const CompressLevel level = kCompressLevels[in[2] / 48 % 3];
  std::vector<uint8_t> data;
  data.reserve((size - 3) * copies);
  for (size_t c = 0; c < copies; ++c) {
    for (size_t i = 3; i < size; ++i) data.push_back(static_cast<uint8_t>(in[i] + (c * (i & 1))));
  }

  // Block boundaries may follow the write split (a long piece arriving with
  // nothing buffered is framed whole, its short tail included); the bytes
  // read back may not.
  const std::vector<uint8_t> framed = frame(data, write_selector, false, level);
  // Room lent by the sink changes where chunks are built, not the stream.
  if (frame(data, write_selector, true, level) != framed) std::abort();

  PieceSource source(framed, read_selector);
  FramingReader reader(source);
  std::vector<uint8_t> back;
  for (;;) {
    auto block = reader.next_block();
    if (!block || block->size() > kMaxBlockSize) std::abort();
    if (block->empty()) break;
    back.insert(back.end(), block->begin(), block->end());
  }
  if (back != data) std::abort();

  FramedSizeCounter counter;
  PieceSizes sizes(read_selector);
  for (size_t at = 0; at < framed.size();) {
    const size_t n = std::max<size_t>(1, sizes.next(framed.size() - at));
    counter.feed(Bytes(framed.data() + at, n));
    at += n;
  }
  if (counter.total() != data.size()) std::abort();
  return 0;
}
