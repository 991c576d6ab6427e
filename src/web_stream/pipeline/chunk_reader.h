#pragma once
// The byte source of the decompression body: the items of the input channel
// read as one run of bytes, so a chunk header, checksum or body may be spread
// over any number of source chunks. Reading blocks while no item is queued.

#include <memory>
#include <optional>

#include "codec/byte_buffer.h"
#include "codec/framing_reader.h"
#include "web_stream/pipeline/items.h"

namespace snapframe::web_stream {

class ChunkReader final : public codec::FrameSource {
 public:
  explicit ChunkReader(InputReceiver input);

  // What the current item holds, up to `n` bytes; 0 at the end of the input,
  // and also once a source failure arrived (see failure()).
  size_t read(uint8_t* out, size_t n) override;

  // The next `n` bytes in place when the current item holds them all.
  codec::Bytes borrow(size_t n) override;

  // The current item, which holds what the last borrow lent.
  std::shared_ptr<const void> borrowed_owner() override { return current_; }

  // False when the next read would block on an empty input channel.
  bool input_at_hand() override;

  // The source's failure, once one arrived in place of bytes; whatever the
  // framing reader made of the input ending there is then beside the point.
  const std::optional<PipelineError>& failure() const { return failure_; }

  // Stops taking input: a pump still sending then stops too.
  void close() { input_.close(); }

 private:
  // Makes the current item non-empty; false at the end or on a failure.
  bool fill();

  InputReceiver input_;
  std::shared_ptr<codec::ByteBuffer> current_ = std::make_shared<codec::ByteBuffer>();
  size_t position_ = 0;
  bool ended_ = false;
  std::optional<PipelineError> failure_;
};

}  // namespace snapframe::web_stream
