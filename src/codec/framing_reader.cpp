#include "codec/framing_reader.h"

#include <cstring>
#include <string>

#include "codec/crc32c.h"
#include "codec/framing.h"
#include "codec/raw_decompress.h"
#include "codec/stream_identifier.h"

namespace snapframe::codec {
namespace {

constexpr uint8_t kIdentifierBody[] = {'s', 'N', 'a', 'P', 'p', 'Y'};

Unexpected<CodecError> corrupt(const std::string& detail) {
  return codec_error("snappy: corrupt input (" + detail + ")");
}

Unexpected<CodecError> unsupported_length(uint64_t length) {
  return corrupt("unsupported chunk length: " + std::to_string(length));
}

uint32_t load_le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

CodecResult<void> check_checksum(uint32_t stored, Bytes block) {
  const uint32_t computed = masked_crc32c(block);
  if (computed == stored) return {};
  return corrupt("bad checksum; expected: " + std::to_string(stored) +
                 ", got: " + std::to_string(computed));
}

}  // namespace

FramingReader::FramingReader(FrameSource& source)
    : source_(source),
      body_(std::make_unique_for_overwrite<uint8_t[]>(kMaxChunkLength)),
      block_(std::make_unique_for_overwrite<uint8_t[]>(kMaxBlockSize)) {}

size_t FramingReader::read_fully(uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const size_t step = source_.read(out + got, n - got);
    if (step == 0) break;
    got += step;
  }
  return got;
}

CodecResult<void> FramingReader::read_exact(uint8_t* out, size_t n) {
  if (read_fully(out, n) < n) return codec_error("failed to fill whole buffer");
  return {};
}

CodecResult<Bytes> FramingReader::next_block() {
  auto decoded = next_block_into(block_.get());
  if (!decoded) return unexpected(std::move(decoded).error());
  return Bytes{block_.get(), *decoded};
}

CodecResult<size_t> FramingReader::next_block_into(uint8_t* out) {
  for (;;) {
    uint8_t header[kChunkHeaderSize];
    const size_t got = read_fully(header, kChunkHeaderSize);
    if (got == 0) return size_t{0};
    if (got < kChunkHeaderSize) return codec_error("failed to fill whole buffer");

    const uint8_t type = header[0];
    const size_t length = chunk_length(header);
    if (!identifier_seen_ && type != kChunkStreamIdentifier) {
      return corrupt("expected stream header but got unexpected chunk type byte " +
                     std::to_string(type));
    }
    if (length > kMaxChunkLength) return unsupported_length(length);

    if (type == kChunkStreamIdentifier) {
      if (auto ok = check_identifier(length); !ok) return unexpected(std::move(ok).error());
      identifier_seen_ = true;
      continue;
    }
    CodecResult<size_t> block = size_t{0};
    if (type == kChunkCompressed) {
      block = read_compressed(length, out);
    } else if (type == kChunkUncompressed) {
      block = read_uncompressed(length, out);
    } else if (is_reserved_chunk_type(type)) {
      return corrupt("unsupported chunk type: " + std::to_string(type));
    } else {
      // Skippable and padding chunks: read past the body.
      if (auto ok = read_exact(body_.get(), length); !ok) return unexpected(std::move(ok).error());
    }
    // A chunk that decodes to nothing produces no block.
    if (!block || *block != 0) return block;
  }
}

CodecResult<void> FramingReader::check_identifier(size_t length) {
  if (length != sizeof kIdentifierBody) {
    return corrupt("invalid stream header length: " + std::to_string(length));
  }
  if (auto ok = read_exact(body_.get(), length); !ok) return ok;
  if (std::memcmp(body_.get(), kIdentifierBody, length) != 0) {
    return corrupt("expected sNaPpY stream header but got " +
                   escape_stream_identifier({body_.get(), length}));
  }
  return {};
}

CodecResult<size_t> FramingReader::read_compressed(size_t length, uint8_t* out) {
  if (length < kChecksumSize) return unsupported_length(length);
  // Checksum and body arrive together, in place when the source can lend
  // them; otherwise copied (length ≤ kMaxChunkLength fits body_).
  Bytes chunk = source_.borrow(length);
  if (chunk.empty()) {
    if (auto ok = read_exact(body_.get(), length); !ok) return unexpected(std::move(ok).error());
    chunk = {body_.get(), length};
  }
  const uint32_t stored = load_le32(chunk.data());
  const Bytes raw = chunk.subspan(kChecksumSize);

  // A chunk body must open with a length varint; an empty one has none,
  // which is a bad header here rather than an empty raw block.
  if (raw.empty()) return codec_error("snappy: corrupt input (invalid header)");
  auto preamble = read_preamble(raw);
  if (!preamble) return unexpected(std::move(preamble).error());
  if (preamble->length > kMaxBlockSize) return unsupported_length(preamble->length);
  auto decoded = decompress_raw(raw, out, kMaxBlockSize);
  if (!decoded) return unexpected(std::move(decoded).error());

  if (auto ok = check_checksum(stored, {out, *decoded}); !ok) return unexpected(std::move(ok).error());
  return *decoded;
}

CodecResult<size_t> FramingReader::read_uncompressed(size_t length, uint8_t* out) {
  if (length < kChecksumSize) return unsupported_length(length);
  uint8_t checksum[kChecksumSize];
  if (auto ok = read_exact(checksum, kChecksumSize); !ok) return unexpected(std::move(ok).error());
  // The body length is judged only once the checksum has been read, so a
  // stream cut inside the checksum reports the cut, not the length.
  const size_t body_length = length - kChecksumSize;
  if (body_length > kMaxBlockSize) return unsupported_length(body_length);
  if (auto ok = read_exact(out, body_length); !ok) return unexpected(std::move(ok).error());

  if (auto ok = check_checksum(load_le32(checksum), {out, body_length}); !ok) {
    return unexpected(std::move(ok).error());
  }
  return body_length;
}

}  // namespace snapframe::codec
