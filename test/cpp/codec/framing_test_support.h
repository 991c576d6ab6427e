#pragma once
// Test-side framing helpers written apart from the codec: a bitwise CRC-32C,
// a sink that keeps every piece, a source that hands data out in pieces, and
// a frame builder and parser that know the layout only from first principles.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec/bytes.h"
#include "codec/framing_reader.h"
#include "codec/framing_writer.h"
#include "codec/raw_compress.h"
#include "codec/raw_decompress.h"

#ifdef SNAPFRAME_HAVE_LIBSNAPPY
#include <snappy.h>
#endif

namespace snapframe::codec::testing {

using ByteVec = std::vector<uint8_t>;

inline uint32_t bitwise_crc32c(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
  }
  return ~crc;
}

inline uint32_t reference_masked_crc(const ByteVec& data) {
  uint32_t crc = bitwise_crc32c(data.data(), data.size());
  return ((crc >> 15) | (crc << 17)) + 0xA282EAD8u;
}

inline ByteVec random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  ByteVec out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Text-like data that compresses but is not trivially repetitive.
inline ByteVec compressible_bytes(size_t n, uint32_t seed) {
  static const char* kWords[] = {"snap ", "frame ", "chunk ", "block ", "stream ", "the ", "a ", "\n"};
  std::mt19937 rng(seed);
  ByteVec out;
  out.reserve(n + 8);
  while (out.size() < n) {
    const char* w = kWords[rng() % 8];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(n);
  return out;
}

// Raw-format compression and decompression for the test side: the reference
// codec when it is linked, else ours.
inline ByteVec oracle_compress(const ByteVec& data) {
#ifdef SNAPFRAME_HAVE_LIBSNAPPY
  std::string out;
  snappy::Compress(reinterpret_cast<const char*>(data.data()), data.size(), &out);
  return ByteVec(out.begin(), out.end());
#else
  ByteVec out(max_compressed_length(data.size()));
  auto n = compress_raw(data, out.data(), out.size());
  out.resize(n ? *n : 0);
  return out;
#endif
}

inline std::optional<ByteVec> oracle_uncompress(const ByteVec& body) {
#ifdef SNAPFRAME_HAVE_LIBSNAPPY
  std::string out;
  if (!snappy::Uncompress(reinterpret_cast<const char*>(body.data()), body.size(), &out)) {
    return std::nullopt;
  }
  return ByteVec(out.begin(), out.end());
#else
  auto buffer = decompress_to_buffer(body);
  if (!buffer) return std::nullopt;
  return ByteVec(buffer->data(), buffer->data() + buffer->size());
#endif
}

// Keeps each write as its own piece.
class RecordingSink : public FrameSink {
 public:
  bool write(Bytes piece) override {
    pieces.emplace_back(piece.begin(), piece.end());
    piece_addresses.push_back(piece.data());
    return true;
  }
  ByteVec joined() const {
    ByteVec out;
    for (const auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  void clear() {
    pieces.clear();
    piece_addresses.clear();
  }
  std::vector<ByteVec> pieces;
  std::vector<const uint8_t*> piece_addresses;
};

// Hands out at most `piece` bytes per read, so every chunk field can land
// across a read boundary; lends bytes in place only when they lie within one
// piece, as a queue of pieces would, so both ways of reading a body are used.
class PieceSource : public FrameSource {
 public:
  PieceSource(const ByteVec& data, size_t piece) : data_(data), piece_(piece) {}
  size_t read(uint8_t* out, size_t n) override {
    const size_t take = std::min({n, piece_, data_.size() - pos_});
    std::copy_n(data_.begin() + pos_, take, out);
    pos_ += take;
    return take;
  }
  Bytes borrow(size_t n) override {
    const size_t piece_left = piece_ - pos_ % piece_;
    if (n > piece_left || n > data_.size() - pos_) return {};
    const Bytes lent{data_.data() + pos_, n};
    pos_ += n;
    return lent;
  }

 private:
  const ByteVec& data_;
  size_t piece_;
  size_t pos_ = 0;
};

// Builds framed streams chunk by chunk, including malformed ones.
class FrameBuilder {
 public:
  FrameBuilder& identifier() { return chunk(0xFF, {'s', 'N', 'a', 'P', 'p', 'Y'}); }
  // A chunk whose length field matches its body.
  FrameBuilder& chunk(uint8_t type, const ByteVec& body) {
    header(type, static_cast<uint32_t>(body.size()));
    return raw(body);
  }
  // Type byte and a 24-bit length field, whatever follows.
  FrameBuilder& header(uint8_t type, uint32_t length) {
    return raw({type, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16)});
  }
  FrameBuilder& uncompressed(const ByteVec& data) {
    return uncompressed_with_checksum(data, reference_masked_crc(data));
  }
  FrameBuilder& uncompressed_with_checksum(const ByteVec& data, uint32_t checksum) {
    return chunk(0x01, with_checksum(checksum, data));
  }
  FrameBuilder& compressed(const ByteVec& data) {
    return compressed_body(reference_masked_crc(data), oracle_compress(data));
  }
  FrameBuilder& compressed_body(uint32_t checksum, const ByteVec& raw_block) {
    return chunk(0x00, with_checksum(checksum, raw_block));
  }
  FrameBuilder& raw(const ByteVec& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const ByteVec& bytes() const { return bytes_; }

  static ByteVec le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  }

 private:
  static ByteVec with_checksum(uint32_t checksum, const ByteVec& body) {
    ByteVec out = le32(checksum);
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
  ByteVec bytes_;
};

struct ParsedChunk {
  uint8_t type;
  uint32_t length;    // the 24-bit length field
  uint32_t checksum;  // as stored (data chunks only)
  ByteVec body;       // after the checksum for data chunks
};

// Splits a stream into chunks; nullopt when it does not parse.
inline std::optional<std::vector<ParsedChunk>> parse_chunks(const ByteVec& stream) {
  std::vector<ParsedChunk> chunks;
  size_t pos = 0;
  while (pos < stream.size()) {
    if (stream.size() - pos < 4) return std::nullopt;
    ParsedChunk c{};
    c.type = stream[pos];
    c.length = stream[pos + 1] | stream[pos + 2] << 8 | stream[pos + 3] << 16;
    pos += 4;
    if (stream.size() - pos < c.length) return std::nullopt;
    size_t body_start = pos;
    if (c.type == 0x00 || c.type == 0x01) {
      if (c.length < 4) return std::nullopt;
      c.checksum = stream[pos] | stream[pos + 1] << 8 | stream[pos + 2] << 16 |
                   uint32_t{stream[pos + 3]} << 24;
      body_start += 4;
    }
    c.body.assign(stream.begin() + body_start, stream.begin() + pos + c.length);
    pos += c.length;
    chunks.push_back(std::move(c));
  }
  return chunks;
}

// Uncompressed content of a data chunk, its checksum verified; nullopt when
// the chunk is not a valid data chunk.
inline std::optional<ByteVec> chunk_content(const ParsedChunk& c) {
  std::optional<ByteVec> content;
  if (c.type == 0x01) content = c.body;
  if (c.type == 0x00) content = oracle_uncompress(c.body);
  if (!content || content->size() > 65536) return std::nullopt;
  if (reference_masked_crc(*content) != c.checksum) return std::nullopt;
  return content;
}

// What FramingReader makes of a stream read in pieces: every block, and the
// failure text if it ended in one.
struct ReadOutcome {
  std::vector<ByteVec> blocks;
  std::optional<std::string> error;
  ByteVec joined() const {
    ByteVec out;
    for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
  }
};

inline ReadOutcome read_stream(const ByteVec& stream, size_t piece) {
  PieceSource source(stream, piece);
  FramingReader reader(source);
  ReadOutcome outcome;
  for (;;) {
    auto block = reader.next_block();
    if (!block) {
      outcome.error = block.error().message;
      return outcome;
    }
    if (block->empty()) return outcome;
    outcome.blocks.emplace_back(block->begin(), block->end());
  }
}

}  // namespace snapframe::codec::testing
