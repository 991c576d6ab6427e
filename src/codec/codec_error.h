#pragma once
// The one error value of the format layer: what went wrong (its kind) and
// the exact English text that callers hand on to JavaScript. Which status a
// kind becomes is the caller's decision, made in one place (marshal's
// codec_failure).

#include <string>

#include "common/expected.h"

namespace snapframe::codec {

enum class CodecErrorKind {
  TooBig,          // a length beyond what the raw format can state
  OutputTooSmall,  // an output area the caller sized too small
  CorruptInput,    // "snappy: corrupt input (...)"
  TruncatedInput,  // a framed stream that ends inside a chunk
  OutOfMemory,     // the output could not be allocated
  SinkRefused,     // a frame sink would not take more bytes
  InvalidUtf8,     // decoded bytes that are no UTF-8 text
};

struct CodecError {
  CodecErrorKind kind = CodecErrorKind::CorruptInput;
  std::string message;
};

template <class T>
using CodecResult = Expected<T, CodecError>;

inline Unexpected<CodecError> codec_error(CodecErrorKind kind, std::string message) {
  return {CodecError{kind, std::move(message)}};
}

inline Unexpected<CodecError> codec_error(CodecError error) { return {std::move(error)}; }

}  // namespace snapframe::codec
