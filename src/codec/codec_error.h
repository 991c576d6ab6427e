#pragma once
// The one error value of the format layer: the exact English text that
// callers hand on to JavaScript (as a GenericFailure or InvalidArg).

#include <string>

#include "common/expected.h"

namespace snapframe::codec {

struct CodecError {
  std::string message;
};

template <class T>
using CodecResult = Expected<T, CodecError>;

inline Unexpected<CodecError> codec_error(std::string message) {
  return {CodecError{std::move(message)}};
}

}  // namespace snapframe::codec
