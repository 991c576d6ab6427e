#pragma once
// AddonError: the module's one error record, and Result<T>, the value-or-
// error that every fallible native step returns. Errors become JavaScript
// exceptions or rejections only at the boundary (js_error.h).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "codec/codec_error.h"
#include "common/expected.h"
#include "host/node_api.h"
#include "marshal/retained_ref.h"
#include "marshal/status.h"

namespace snapframe::marshal {

struct AddonError {
  Status status = Status::GenericFailure;
  std::string reason;                  // the JavaScript `message`
  std::unique_ptr<AddonError> cause;   // the JavaScript `cause`, if any
  std::optional<RetainedRef> thrown_value;  // only for errors made from JavaScript
};

template <class T>
using Result = Expected<T, AddonError>;

// The error of a failed Node-API call: its status, and the fixed text that
// names the failed step.
AddonError error_from_status(napi_status status, std::string_view context);

// The same as the error half of a Result, for `return failure(s, "...")`.
inline Unexpected<AddonError> failure(napi_status status, std::string_view context) {
  return {error_from_status(status, context)};
}

// Where a codec failure was met. The framed decoders report what is wrong
// with their input as InvalidArg; everything else is a GenericFailure.
enum class CodecCaller { OneShot, Compressor, Decompressor, CompressStream, UncompressStream };

// The one mapping from a codec failure's kind and its caller to a status.
Status codec_status(codec::CodecErrorKind kind, CodecCaller caller);

// A codec failure as the caller reports it: codec_status, the codec's exact
// text.
AddonError codec_failure(codec::CodecError error, CodecCaller caller);

// An error with a status and reason of the module's own.
inline AddonError make_error(Status status, std::string reason) {
  return AddonError{status, std::move(reason), nullptr, std::nullopt};
}

}  // namespace snapframe::marshal
