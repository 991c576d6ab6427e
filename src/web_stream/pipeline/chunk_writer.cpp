#include "web_stream/pipeline/chunk_writer.h"

#include <utility>

#include "codec/framing.h"

namespace snapframe::web_stream {
namespace {

// Room for any chunk: just under kHandOffSize, plus one piece or the room
// the framing writer asks for to compress a block in place.
constexpr size_t kChunkRoom = kHandOffSize + codec::kMaxChunkRoom;

}  // namespace

ChunkWriter::ChunkWriter(OutputSender output) : output_(std::move(output)) {}

bool ChunkWriter::start_chunk() { return pending_.capacity() != 0 || pending_.allocate(kChunkRoom); }

bool ChunkWriter::write(codec::Bytes piece) {
  // The room is taken once per chunk, so appending never moves the bytes.
  if (!start_chunk() || !pending_.append(piece.data(), piece.size())) return false;
  return pending_.size() < kHandOffSize || flush();
}

uint8_t* ChunkWriter::append_buffer(size_t n) { return start_chunk() ? pending_.append_room(n) : nullptr; }

bool ChunkWriter::take(codec::ByteBuffer bytes) {
  if (pending_.empty() && bytes.size() >= kHandOffSize) return static_cast<bool>(output_.send(std::move(bytes)));
  if (!pending_.append(bytes.data(), bytes.size())) return false;
  return pending_.size() < kHandOffSize || flush();
}

bool ChunkWriter::flush() {
  if (pending_.empty()) return true;
  codec::ByteBuffer chunk = std::exchange(pending_, codec::ByteBuffer());
  chunk.shrink_to_fit();
  return static_cast<bool>(output_.send(std::move(chunk)));
}

}  // namespace snapframe::web_stream
