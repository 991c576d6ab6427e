/*
 * Turns a byte source into a sequence of data chunks: next() reads a header, has it checked, reads
 * the body, and loops past chunks that carry no data. Between calls the walker keeps only its
 * source and whether an identifier has come. decode_data_chunk uses neither; it turns one chunk
 * into plain bytes and compares their checksum with the stored one.
 */
#include "codec/chunk_walker.h"

#include <cstring>

#include "codec/chunk_rules.h"
#include "codec/crc32c.h"
#include "codec/framing.h"
#include "codec/framing_error_text.h"
#include "codec/raw_decompress.h"
#include "codec/raw_unaligned.h"

namespace snapframe::codec {
namespace {

constexpr uint8_t kIdentifierBody[kStreamIdentifierBodySize] = {'s', 'N', 'a', 'P', 'p', 'Y'};

CodecResult<void> check_checksum(uint32_t stored, Bytes block) {
  // The stored value is masked, so the computed one is masked too before they are compared.
  const uint32_t computed = masked_crc32c(block);
  if (computed == stored) return {};
  return codec_error(detail::checksum_error(stored, computed));
}

}  // namespace

size_t ChunkWalker::read_fully(uint8_t* out, size_t n) {
  size_t got = 0;
  // A source may return fewer bytes than asked, so this repeats until n have arrived; a result
  // below n means the input ended.
  while (got < n) {
    const size_t step = source_.read(out + got, n - got);
    if (step == 0) break;
    got += step;
  }
  return got;
}

CodecResult<void> ChunkWalker::read_exact(uint8_t* out, size_t n) {
  if (read_fully(out, n) < n) return codec_error(detail::truncated_chunk_error());
  return {};
}

// In place when the source can lend the bytes; otherwise copied to `room`.
CodecResult<Bytes> ChunkWalker::read_body(size_t n, uint8_t* room, bool& borrowed) {
  // borrow() needs n > 0 and answers empty when it cannot lend, so an empty body goes straight to
  // the copying path, where reading 0 bytes succeeds.
  if (n > 0) {
    if (Bytes lent = source_.borrow(n); !lent.empty()) {
      borrowed = true;
      return lent;
    }
  }
  borrowed = false;
  if (auto ok = read_exact(room, n); !ok) return unexpected(std::move(ok).error());
  return Bytes{room, n};
}

CodecResult<std::optional<DataChunk>> ChunkWalker::next(const ChunkRoom& room) {
  for (;;) {
    uint8_t header[kChunkHeaderSize];
    const size_t got = read_fully(header, kChunkHeaderSize);
    // Zero bytes here is a clean end, even before any identifier; a partly filled header is a cut
    // chunk.
    if (got == 0) return std::optional<DataChunk>();
    if (got < kChunkHeaderSize) return codec_error(detail::truncated_chunk_error());

    const uint8_t type = header[0];
    const size_t length = chunk_length(header);
    if (auto ok = check_chunk_header(type, length, identifier_seen_); !ok) return unexpected(std::move(ok).error());

    DataChunk chunk;
    chunk.type = type;
    if (type == kChunkStreamIdentifier) {
      if (auto ok = read_exact(room.compressed, length); !ok) return unexpected(std::move(ok).error());
      // check_chunk_header has already fixed length at the identifier's size, so the comparison
      // stays inside kIdentifierBody. A repeated identifier is accepted, but its body is compared
      // again.
      if (std::memcmp(room.compressed, kIdentifierBody, length) != 0) {
        return codec_error(detail::stream_header_body_error({room.compressed, length}));
      }
      identifier_seen_ = true;
    } else if (type == kChunkCompressed) {
      // Checksum and block arrive together (length ≤ kMaxChunkLength).
      auto whole = read_body(length, room.compressed, chunk.borrowed);
      if (!whole) return unexpected(std::move(whole).error());
      chunk.checksum = detail::load32(whole->data());
      chunk.body = whole->subspan(kChecksumSize);
      return std::optional<DataChunk>(chunk);
    } else if (type == kChunkUncompressed) {
      uint8_t checksum[kChecksumSize];
      if (auto ok = read_exact(checksum, kChecksumSize); !ok) return unexpected(std::move(ok).error());
      // The body length is judged only once the checksum has been read, so a
      // stream cut inside the checksum reports the cut, not the length.
      const size_t body_length = length - kChecksumSize;
      if (auto ok = check_uncompressed_body(body_length); !ok) return unexpected(std::move(ok).error());
      auto body = read_body(body_length, room.stored, chunk.borrowed);
      if (!body) return unexpected(std::move(body).error());
      chunk.checksum = detail::load32(checksum);
      chunk.body = *body;
      return std::optional<DataChunk>(chunk);
    } else {
      // Skippable and padding chunks: read past the body.
      if (auto ok = read_exact(room.compressed, length); !ok) return unexpected(std::move(ok).error());
    }
  }
}

CodecResult<size_t> decode_data_chunk(const DataChunk& chunk, uint8_t* out) {
  if (chunk.type == kChunkUncompressed) {
    // A stored body read straight into `out` needs no copy.
    if (chunk.body.data() != out && !chunk.body.empty()) std::memcpy(out, chunk.body.data(), chunk.body.size());
    // Sums the bytes in out rather than chunk.body, so what is verified is what the caller
    // receives.
    if (auto ok = check_checksum(chunk.checksum, {out, chunk.body.size()}); !ok) return unexpected(std::move(ok).error());
    return chunk.body.size();
  }
  // Refuses a declared length above one block before decoding starts. The checksum covers the
  // decoded bytes, so it can be tested only after decompress_raw; on a mismatch out has already
  // been written.
  if (auto preamble = check_compressed_preamble(chunk.body); !preamble) return unexpected(std::move(preamble).error());
  auto decoded = decompress_raw(chunk.body, out, kMaxBlockSize);
  if (!decoded) return unexpected(std::move(decoded).error());
  if (auto ok = check_checksum(chunk.checksum, {out, *decoded}); !ok) return unexpected(std::move(ok).error());
  return *decoded;
}

}  // namespace snapframe::codec
