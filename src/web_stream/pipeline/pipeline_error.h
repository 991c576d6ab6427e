#pragma once
// A failure on its way through a stream pipeline to the reader of the
// output. The addon gives it its JavaScript status in one place, by the
// transform it happened in: a codec failure by its kind, a source failure
// from the status its own error had. Kept free of Node-API so that the
// pipeline builds and is tested without it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "codec/codec_error.h"

namespace snapframe::web_stream {

struct PipelineError {
  std::string reason;
  // Set for a failure of the codec; unset for a failure of the source.
  std::optional<codec::CodecErrorKind> codec_kind;
  // A source failure's status (a value of marshal's Status).
  uint32_t source_status = 0;

  static PipelineError from_source(uint32_t status, std::string reason) {
    return PipelineError{std::move(reason), std::nullopt, status};
  }
  static PipelineError from_codec(codec::CodecError error) {
    return PipelineError{std::move(error.message), error.kind, 0};
  }
};

}  // namespace snapframe::web_stream
