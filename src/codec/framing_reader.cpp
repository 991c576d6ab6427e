#include "codec/framing_reader.h"

#include <cstring>

#include "codec/chunk_rules.h"
#include "codec/crc32c.h"
#include "common/uninitialised.h"
#include "codec/framing.h"
#include "codec/framing_error_text.h"
#include "codec/raw_decompress.h"
#include "codec/raw_unaligned.h"

namespace snapframe::codec {
namespace {

constexpr uint8_t kIdentifierBody[kStreamIdentifierBodySize] = {'s', 'N', 'a', 'P', 'p', 'Y'};

CodecResult<void> check_checksum(uint32_t stored, Bytes block) {
  const uint32_t computed = masked_crc32c(block);
  if (computed == stored) return {};
  return codec_error(detail::checksum_error(stored, computed));
}

}  // namespace

FramingReader::FramingReader(FrameSource& source)
    : source_(source),
      body_(make_uninitialised<uint8_t[]>(kMaxChunkLength)),
      block_(make_uninitialised<uint8_t[]>(kMaxBlockSize)) {}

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
  if (read_fully(out, n) < n) return codec_error(detail::truncated_chunk_error());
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
    if (got < kChunkHeaderSize) return codec_error(detail::truncated_chunk_error());

    const uint8_t type = header[0];
    const size_t length = chunk_length(header);
    if (auto ok = check_chunk_header(type, length, identifier_seen_); !ok) {
      return unexpected(std::move(ok).error());
    }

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
    } else {
      // Skippable and padding chunks: read past the body.
      if (auto ok = read_exact(body_.get(), length); !ok) return unexpected(std::move(ok).error());
    }
    // A chunk that decodes to nothing produces no block.
    if (!block || *block != 0) return block;
  }
}

CodecResult<void> FramingReader::check_identifier(size_t length) {
  if (auto ok = read_exact(body_.get(), length); !ok) return ok;
  if (std::memcmp(body_.get(), kIdentifierBody, length) != 0) {
    return codec_error(detail::stream_header_body_error({body_.get(), length}));
  }
  return {};
}

CodecResult<size_t> FramingReader::read_compressed(size_t length, uint8_t* out) {
  // Checksum and body arrive together, in place when the source can lend
  // them; otherwise copied (length ≤ kMaxChunkLength fits body_).
  Bytes chunk = source_.borrow(length);
  if (chunk.empty()) {
    if (auto ok = read_exact(body_.get(), length); !ok) return unexpected(std::move(ok).error());
    chunk = {body_.get(), length};
  }
  const uint32_t stored = detail::load32(chunk.data());
  const Bytes raw = chunk.subspan(kChecksumSize);

  if (auto preamble = check_compressed_preamble(raw); !preamble) {
    return unexpected(std::move(preamble).error());
  }
  auto decoded = decompress_raw(raw, out, kMaxBlockSize);
  if (!decoded) return unexpected(std::move(decoded).error());

  if (auto ok = check_checksum(stored, {out, *decoded}); !ok) return unexpected(std::move(ok).error());
  return *decoded;
}

CodecResult<size_t> FramingReader::read_uncompressed(size_t length, uint8_t* out) {
  uint8_t checksum[kChecksumSize];
  if (auto ok = read_exact(checksum, kChecksumSize); !ok) return unexpected(std::move(ok).error());
  // The body length is judged only once the checksum has been read, so a
  // stream cut inside the checksum reports the cut, not the length.
  const size_t body_length = length - kChecksumSize;
  if (auto ok = check_uncompressed_body(body_length); !ok) return unexpected(std::move(ok).error());
  if (auto ok = read_exact(out, body_length); !ok) return unexpected(std::move(ok).error());

  if (auto ok = check_checksum(detail::load32(checksum), {out, body_length}); !ok) {
    return unexpected(std::move(ok).error());
  }
  return body_length;
}

}  // namespace snapframe::codec
