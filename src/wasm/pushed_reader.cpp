/*
 * Collects pushed input in one buffer and lets a pull-style reader see only the part it can
 * finish. Each request for a block first sets limit_, then runs the reader, which takes bytes
 * through Window and so advances pos_. New input may move or reallocate the buffer, so a view lent
 * by borrow must not be used after feed or room.
 */
#include "wasm/pushed_reader.h"

#include <algorithm>
#include <cstring>

#include "codec/chunk_rules.h"
#include "codec/framing.h"

namespace snapframe::wasm {

size_t PushedReader::Window::read(uint8_t* out, size_t n) {
  const size_t step = std::min(n, owner_.limit_ - owner_.pos_);
  if (step != 0) std::memcpy(out, owner_.buffer_.data() + owner_.pos_, step);
  owner_.pos_ += step;
  return step;
}

codec::Bytes PushedReader::Window::borrow(size_t n) {
  if (owner_.limit_ - owner_.pos_ < n) return {};
  const codec::Bytes lent(owner_.buffer_.data() + owner_.pos_, n);
  owner_.pos_ += n;
  return lent;
}

bool PushedReader::feed(codec::Bytes bytes) {
  compact();
  return buffer_.append(bytes.data(), bytes.size());
}

uint8_t* PushedReader::room(size_t n) {
  compact();
  return buffer_.append_room(n);
}

void PushedReader::compact() {
  // Only what the reader has taken goes; the window's offsets move with it.
  if (pos_ == 0 || pos_ < buffer_.size() / 2) return;
  // With 100 bytes and pos_ at 60, the last 40 move to the front and a limit_ of 80 becomes 20.
  const size_t kept = buffer_.size() - pos_;
  if (kept != 0) std::memmove(buffer_.data(), buffer_.data() + pos_, kept);
  buffer_.set_size(kept);
  limit_ -= pos_;
  scan_ -= pos_;
  pos_ = 0;
}

void PushedReader::extend_limit() {
  const size_t size = buffer_.size();
  while (!scan_stopped_ && size - scan_ >= codec::kChunkHeaderSize) {
    const uint8_t* header = buffer_.data() + scan_;
    const uint8_t type = header[0];
    const size_t length = codec::chunk_length(header);
    if (!codec::check_chunk_header(type, length, scan_identifier_seen_)) {
      // The reader fails on this header; let it get that far.
      scan_stopped_ = true;
      // The limit also takes in complete chunks passed since the last data chunk, which the reader
      // must get through to reach this header.
      limit_ = scan_ + codec::kChunkHeaderSize;
      return;
    }
    // scan_ stays on this header, so the next call checks the same chunk again with more input.
    if (size - scan_ - codec::kChunkHeaderSize < length) return;  // body not all in yet
    scan_ += codec::kChunkHeaderSize + length;
    if (type == codec::kChunkStreamIdentifier) scan_identifier_seen_ = true;
    // Other chunks move scan_ alone; were the limit to follow, the reader would run dry after them
    // and report the end of the stream. After a 10-byte identifier chunk, scan_ is 10 and limit_
    // still 0; a 24-byte data chunk then takes both to 34.
    if (type == codec::kChunkCompressed || type == codec::kChunkUncompressed) limit_ = scan_;
  }
}

void PushedReader::set_limit(bool at_end) {
  if (at_end) {
    limit_ = buffer_.size();
  } else {
    extend_limit();
  }
}

codec::CodecResult<codec::Bytes> PushedReader::next_block(bool at_end) {
  set_limit(at_end);
  return reader_.next_block();
}

codec::CodecResult<size_t> PushedReader::next_block_into(uint8_t* out, bool at_end) {
  set_limit(at_end);
  return reader_.next_block_into(out);
}

}  // namespace snapframe::wasm
