#pragma once
// Where a framed stream's blocks begin and end, given how its input arrives.
// Every framing writer cuts its input with this one rule, so that writers
// running on one thread or on several write the same bytes:
//   - input is gathered into a pending block while it fits the free room;
//   - input that goes past the free room first completes the pending block,
//     which is then framed;
//   - input that is longer than a block while nothing is pending is framed
//     straight from the caller's bytes, in blocks of 64 KiB and a shorter last.
// A full pending block therefore waits for more input before it is framed.

#include <cstddef>

#include "codec/bytes.h"
#include "codec/codec_error.h"
#include "codec/framing.h"

namespace snapframe::codec {

class BlockSplitter {
 public:
  // Cuts `input`. gather(Bytes run) appends a run to the pending block at
  // offset pending(); frame_pending() frames the pending block (pending()
  // bytes) and empties it; frame_direct(Bytes run) frames a run of the
  // caller's bytes as blocks of kMaxBlockSize and a shorter last. Each
  // returns CodecResult<void>; the first failure stops the cut and is
  // returned.
  template <class Gather, class FramePending, class FrameDirect>
  CodecResult<void> feed(Bytes input, Gather&& gather, FramePending&& frame_pending, FrameDirect&& frame_direct) {
    while (input.size() > kMaxBlockSize - pending_) {
      if (pending_ == 0) return frame_direct(input);
      const size_t room = kMaxBlockSize - pending_;
      if (room > 0) {
        if (auto gathered = gather(input.first(room)); !gathered) return gathered;
      }
      pending_ = kMaxBlockSize;
      input = input.subspan(room);
      if (auto framed = frame_pending(); !framed) return framed;
      pending_ = 0;
    }
    if (!input.empty()) {
      if (auto gathered = gather(input); !gathered) return gathered;
    }
    pending_ += input.size();
    return {};
  }

  // The end of the stream: the pending block, however short, is framed.
  template <class FramePending>
  CodecResult<void> flush(FramePending&& frame_pending) {
    if (pending_ == 0) return {};
    if (auto framed = frame_pending(); !framed) return framed;
    pending_ = 0;
    return {};
  }

  // Bytes gathered in the pending block.
  size_t pending() const noexcept { return pending_; }

 private:
  size_t pending_ = 0;
};

}  // namespace snapframe::codec
