#include "framed/compressor_state.h"

#include <utility>

#include "codec/framing.h"

namespace snapframe::framed {
namespace {

// A chunk body is never longer than its block (longer compressed forms are
// stored as they are), so framing `bytes` input bytes in at most `blocks`
// chunks needs no more than this, plus the room the writer asks for beyond
// the last block to compress it in place; reserving it once avoids regrowth
// copies.
size_t framed_size_bound(size_t bytes, size_t blocks) {
  return sizeof codec::kStreamIdentifier + blocks * (codec::kChunkHeaderSize + codec::kChecksumSize) + bytes +
         (codec::kMaxChunkRoom - codec::kChunkHeaderSize - codec::kChecksumSize - codec::kMaxBlockSize);
}

}  // namespace

CompressorState::CompressorState(codec::CompressLevel level, size_t threads) : writer_(level) {
  if (threads > 1) parallel_.emplace(threads, level);
}

size_t CompressorState::pending_size() const {
  return parallel_ ? parallel_->pending_size() : writer_.pending_size();
}

codec::CodecResult<void> CompressorState::feed(codec::Bytes input) {
  const size_t pending = pending_size();
  if (input.size() > codec::kMaxBlockSize - pending) {
    // Something will be framed now: at most the pending block, the input,
    // and one chunk more than whole blocks for the split between them.
    const size_t total = pending + input.size();
    const size_t blocks = total / codec::kMaxBlockSize + 2;
    // A failed reservation shows up as a refused write below.
    (void)produced_.reserve(produced_.size() + framed_size_bound(total, blocks));
  }
  if (parallel_) {
    // The input is the caller's only for this call: all of it is framed
    // (or gathered) before returning.
    ProducedSink sink(produced_);
    if (auto fed = parallel_->feed_input(input, nullptr, sink); !fed) return fed;
    return parallel_->drain(sink);
  }
  OutputSink sink(produced_);
  return writer_.feed_input(input, sink);
}

codec::ByteBuffer CompressorState::take_output() {
  codec::ByteBuffer taken = std::exchange(produced_, codec::ByteBuffer());
  taken.shrink_to_fit();
  return taken;
}

codec::CodecResult<void> CompressorState::flush_in_place() {
  if (pending_size() == 0) return {};
  (void)produced_.reserve(produced_.size() + framed_size_bound(pending_size(), 1));
  if (parallel_) {
    ProducedSink sink(produced_);
    return parallel_->flush(sink);
  }
  OutputSink sink(produced_);
  return writer_.flush(sink);
}

codec::CodecResult<codec::ByteBuffer> CompressorState::flush() {
  if (auto flushed = flush_in_place(); !flushed) return unexpected(std::move(flushed.error()));
  return take_output();
}

}  // namespace snapframe::framed
