#include "codec/framing_reader.h"

#include "codec/framing.h"
#include "common/uninitialised.h"

namespace snapframe::codec {

FramingReader::FramingReader(FrameSource& source)
    : walker_(source),
      body_(make_uninitialised<uint8_t[]>(kMaxChunkLength)),
      block_(make_uninitialised<uint8_t[]>(kMaxBlockSize)) {}

CodecResult<Bytes> FramingReader::next_block() {
  auto decoded = next_block_into(block_.get());
  if (!decoded) return unexpected(std::move(decoded).error());
  return Bytes{block_.get(), *decoded};
}

CodecResult<size_t> FramingReader::next_block_into(uint8_t* out) {
  for (;;) {
    // A stored body is read straight into `out`.
    auto chunk = walker_.next({body_.get(), out});
    if (!chunk) return unexpected(std::move(chunk).error());
    if (!*chunk) return size_t{0};
    auto decoded = decode_data_chunk(**chunk, out);
    // A chunk that decodes to nothing produces no block.
    if (!decoded || *decoded != 0) return decoded;
  }
}

}  // namespace snapframe::codec
