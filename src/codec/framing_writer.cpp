#include "codec/framing_writer.h"

#include <algorithm>
#include <cstring>

#include "codec/crc32c.h"
#include "common/uninitialised.h"
#include "codec/framing.h"
#include "codec/raw_compress.h"
#include "codec/raw_unaligned.h"

namespace snapframe::codec {
namespace {

constexpr size_t kScratchSize = max_compressed_length(kMaxBlockSize);

Unexpected<CodecError> sink_refused() { return codec_error(detail::sink_refused_error()); }

}  // namespace

FramingWriter::FramingWriter(CompressLevel level)
    : pending_(make_uninitialised<uint8_t[]>(kMaxBlockSize)),
      scratch_(make_uninitialised<uint8_t[]>(kScratchSize)),
      level_(level) {}

CodecResult<void> FramingWriter::feed_input(Bytes input, FrameSink& sink) {
  return splitter_.feed(
      input,
      [&](Bytes run) -> CodecResult<void> {
        std::memcpy(pending_.get() + splitter_.pending(), run.data(), run.size());
        return {};
      },
      [&] { return emit_blocks({pending_.get(), splitter_.pending()}, sink); },
      [&](Bytes run) { return emit_blocks(run, sink); });
}

CodecResult<void> FramingWriter::flush(FrameSink& sink) {
  return splitter_.flush([&] { return emit_blocks({pending_.get(), splitter_.pending()}, sink); });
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

namespace {

// Compression has to save at least an eighth to be worth decoding.
bool worth_keeping(size_t compressed, size_t n) { return compressed < n - n / 8; }

// Type, 24-bit length and masked checksum of a chunk whose body has
// `body_size` bytes.
void store_chunk_header(uint8_t* out, bool compressed, size_t body_size, uint32_t checksum) {
  const uint32_t type = compressed ? kChunkCompressed : kChunkUncompressed;
  detail::store32(out, type | static_cast<uint32_t>(kChecksumSize + body_size) << 8);
  detail::store32(out + kChunkHeaderSize, checksum);
}

}  // namespace

size_t frame_data_chunk(Bytes block, uint8_t* out, CompressLevel level) {
  uint8_t* const body = out + kChunkHeaderSize + kChecksumSize;
  // The room holds the worst case, so compressing cannot fail.
  size_t body_size = *compress_raw(block, body, kScratchSize, level);
  const bool compressed = worth_keeping(body_size, block.size());
  if (!compressed) {
    std::memcpy(body, block.data(), block.size());
    body_size = block.size();
  }
  store_chunk_header(out, compressed, body_size, masked_crc32c(block));
  return kChunkHeaderSize + kChecksumSize + body_size;
}

CodecResult<void> FramingWriter::emit_chunk(Bytes block, FrameSink& sink) {
  if (uint8_t* room = sink.append_buffer(kMaxChunkRoom)) {
    // Straight into the sink's memory: nothing is copied again.
    if (!sink.write({room, frame_data_chunk(block, room, level_)})) return sink_refused();
    return {};
  }
  // A sink without room of its own takes the header and then the body from
  // the scratch or, stored as it is, from the block itself.
  auto compressed = compress_raw(block, scratch_.get(), kScratchSize, level_);
  if (!compressed) return unexpected(std::move(compressed).error());
  const bool keep = worth_keeping(*compressed, block.size());
  const Bytes body = keep ? Bytes{scratch_.get(), *compressed} : block;
  uint8_t header[kChunkHeaderSize + kChecksumSize];
  store_chunk_header(header, keep, body.size(), masked_crc32c(block));
  if (!sink.write(header) || !sink.write(body)) return sink_refused();
  return {};
}

}  // namespace snapframe::codec
