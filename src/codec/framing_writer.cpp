#include "codec/framing_writer.h"

#include <algorithm>
#include <cstring>

#include "codec/crc32c.h"
#include "codec/framing.h"
#include "codec/raw_compress.h"
#include "codec/raw_unaligned.h"

namespace snapframe::codec {
namespace {

constexpr size_t kScratchSize = max_compressed_length(kMaxBlockSize);

Unexpected<CodecError> sink_refused() { return codec_error(detail::sink_refused_error()); }

}  // namespace

FramingWriter::FramingWriter()
    : pending_(std::make_unique_for_overwrite<uint8_t[]>(kMaxBlockSize)),
      scratch_(std::make_unique_for_overwrite<uint8_t[]>(kScratchSize)) {}

CodecResult<void> FramingWriter::feed_input(Bytes input, FrameSink& sink) {
  while (input.size() > kMaxBlockSize - pending_size_) {
    if (pending_size_ == 0) {
      // Nothing to join with: frame straight from the caller's bytes.
      return emit_blocks(input, sink);
    }
    const size_t room = kMaxBlockSize - pending_size_;
    if (room > 0) std::memcpy(pending_.get() + pending_size_, input.data(), room);
    pending_size_ = kMaxBlockSize;
    input = input.subspan(room);
    if (auto framed = emit_blocks({pending_.get(), kMaxBlockSize}, sink); !framed) return framed;
    pending_size_ = 0;
  }
  if (!input.empty()) std::memcpy(pending_.get() + pending_size_, input.data(), input.size());
  pending_size_ += input.size();
  return {};
}

CodecResult<void> FramingWriter::flush(FrameSink& sink) {
  if (pending_size_ == 0) return {};
  if (auto framed = emit_blocks({pending_.get(), pending_size_}, sink); !framed) return framed;
  pending_size_ = 0;
  return {};
}

CodecResult<void> FramingWriter::emit_blocks(Bytes input, FrameSink& sink) {
  if (!identifier_written_) {
    if (!sink.write(kStreamIdentifier)) return sink_refused();
    identifier_written_ = true;
  }
  while (!input.empty()) {
    const size_t n = std::min(input.size(), kMaxBlockSize);
    if (auto framed = emit_chunk(input.first(n), sink); !framed) return framed;
    input = input.subspan(n);
  }
  return {};
}

CodecResult<void> FramingWriter::emit_chunk(Bytes block, FrameSink& sink) {
  const uint32_t checksum = masked_crc32c(block);
  auto compressed = compress_raw(block, scratch_.get(), kScratchSize);
  if (!compressed) return unexpected(std::move(compressed).error());

  // Compression has to save at least an eighth to be worth decoding.
  const size_t n = block.size();
  const bool keep_compressed = *compressed < n - n / 8;
  const Bytes body = keep_compressed ? Bytes{scratch_.get(), *compressed} : block;

  uint8_t header[kChunkHeaderSize + kChecksumSize];
  const uint32_t type = keep_compressed ? kChunkCompressed : kChunkUncompressed;
  detail::store32(header, type | static_cast<uint32_t>(kChecksumSize + body.size()) << 8);
  detail::store32(header + kChunkHeaderSize, checksum);
  if (!sink.write(header) || !sink.write(body)) return sink_refused();
  return {};
}

}  // namespace snapframe::codec
