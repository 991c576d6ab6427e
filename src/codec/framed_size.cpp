/*
 * Adds up decoded sizes while passing over a framed stream. feed alternates between skipping body
 * bytes and gathering opening bytes in head_, both kept across calls, so a split may fall
 * anywhere. take_head settles most chunks from the 4-byte header; for a compressed one it raises
 * wanted_ and runs again once the preamble is in.
 */
#include "codec/framed_size.h"

#include <algorithm>

#include "codec/chunk_rules.h"
#include "codec/framing.h"
#include "codec/raw_decompress.h"

namespace snapframe::codec {

void FramedSizeCounter::feed(Bytes bytes) {
  while (!bytes.empty() && !stopped_) {
    if (skipping_ != 0) {
      const size_t step = static_cast<size_t>(std::min<uint64_t>(skipping_, bytes.size()));
      skipping_ -= step;
      bytes = bytes.subspan(step);
      continue;
    }
    const size_t step = std::min(wanted_ - head_size_, bytes.size());
    __builtin_memcpy(head_ + head_size_, bytes.data(), step);
    head_size_ += step;
    bytes = bytes.subspan(step);
    if (head_size_ == wanted_) take_head();
  }
}

void FramedSizeCounter::take_head() {
  if (wanted_ == kHeaderSize) {
    const uint8_t type = head_[0];
    length_ = chunk_length(head_);
    if (!check_chunk_header(type, length_, identifier_seen_)) {
      stopped_ = true;
    } else if (type == kChunkCompressed) {
      // Its checksum and length preamble come next.
      wanted_ = kHeaderSize + std::min(length_, kMaxHeadSize - kHeaderSize);
    } else if (type == kChunkUncompressed) {
      stopped_ = !check_uncompressed_body(length_ - kChecksumSize);
      if (!stopped_) total_ += length_ - kChecksumSize;
      skipping_ = length_;
      next_chunk();
    } else {
      // Stream identifier, skippable or padding: nothing decoded.
      identifier_seen_ = identifier_seen_ || type == kChunkStreamIdentifier;
      skipping_ = length_;
      next_chunk();
    }
    return;
  }
  // A compressed chunk's head: header, checksum, preamble.
  const size_t opening = kHeaderSize + kChecksumSize;
  auto preamble = check_compressed_preamble(Bytes(head_ + opening, head_size_ - opening));
  if (!preamble) {
    stopped_ = true;
    return;
  }
  const size_t elements = length_ - kChecksumSize - preamble->header_size;
  // The declared length is capped by what the remaining body bytes could decode to, so a tiny
  // chunk cannot claim a huge size.
  total_ += std::min<uint64_t>(preamble->length, max_decoded_length(elements));
  // Body bytes already gathered in head_ must not be skipped twice: with length_ 20, head_ holds
  // 13 bytes, 9 of them body, leaving 11.
  skipping_ = length_ - (head_size_ - kHeaderSize);
  next_chunk();
}

}  // namespace snapframe::codec
