#include "codec/framing_writer.h"

#include <algorithm>
#include <cstring>

#include "codec/crc32c.h"
#include "codec/framing.h"
#include "codec/raw_compress.h"

namespace snapframe::codec {
namespace {

constexpr size_t kScratchSize = max_compressed_length(kMaxBlockSize);

Unexpected<CodecError> sink_refused() { return codec_error(kSinkRefusedText); }

void store_le24(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
}

void store_le32(uint8_t* out, uint32_t v) {
  store_le24(out, v);
  out[3] = static_cast<uint8_t>(v >> 24);
}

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
  header[0] = keep_compressed ? kChunkCompressed : kChunkUncompressed;
  store_le24(header + 1, static_cast<uint32_t>(kChecksumSize + body.size()));
  store_le32(header + kChunkHeaderSize, checksum);
  if (!sink.write(header) || !sink.write(body)) return sink_refused();
  return {};
}

}  // namespace snapframe::codec
