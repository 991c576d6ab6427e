#pragma once
// How many bytes a framed stream decodes to, read off its chunk headers as
// the stream goes by, without decoding anything. Lets whoever hands a
// stream to a decoder set aside the memory for its output beforehand.

#include <cstddef>
#include <cstdint>

#include "codec/bytes.h"

namespace snapframe::codec {

class FramedSizeCounter {
 public:
  // Takes the next bytes of the stream, in any split.
  void feed(Bytes bytes);

  // The decoded size of the bytes fed so far, exact for a valid stream;
  // a data chunk counts as soon as its header (and, for a compressed one,
  // its length preamble) is in. Counting stops at the first chunk a reader
  // would refuse, since nothing after it is ever decoded. A compressed
  // chunk counts for no more than its body can decode to, so the figure
  // stays within a fixed multiple of the input whatever chunks declare.
  uint64_t total() const { return total_; }

 private:
  // Acts on a chunk's opening bytes once head_size_ reaches wanted_.
  void take_head();
  void next_chunk() {
    head_size_ = 0;
    wanted_ = kHeaderSize;
  }

  // Header, checksum and the longest length preamble.
  static constexpr size_t kHeaderSize = 4;
  static constexpr size_t kMaxHeadSize = 4 + 4 + 5;

  uint8_t head_[kMaxHeadSize] = {};
  size_t head_size_ = 0;
  size_t wanted_ = kHeaderSize;
  size_t length_ = 0;      // of the chunk whose head is being read
  uint64_t skipping_ = 0;  // body bytes still to pass over
  uint64_t total_ = 0;
  bool identifier_seen_ = false;
  bool stopped_ = false;
};

}  // namespace snapframe::codec
