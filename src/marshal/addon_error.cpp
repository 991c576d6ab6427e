/*
 * Builds error records from Node-API statuses and codec failures, passing the given text through
 * unchanged.
 */
#include "marshal/addon_error.h"

namespace snapframe::marshal {

AddonError error_from_status(napi_status status, std::string_view context) {
  return make_error(status_from_napi(status), std::string(context));
}

Status codec_status(codec::CodecErrorKind kind, CodecCaller caller) {
  using Kind = codec::CodecErrorKind;
  const bool decoding_frames = caller == CodecCaller::Decompressor || caller == CodecCaller::UncompressStream;
  const bool bad_input = kind == Kind::CorruptInput || kind == Kind::TruncatedInput || kind == Kind::TooBig;
  // Both must hold: TooBig gives InvalidArg for Decompressor but GenericFailure for OneShot, and
  // CorruptInput from CompressStream is a GenericFailure too.
  return decoding_frames && bad_input ? Status::InvalidArg : Status::GenericFailure;
}

AddonError codec_failure(codec::CodecError error, CodecCaller caller) {
  return make_error(codec_status(error.kind, caller), std::move(error.message));
}

}  // namespace snapframe::marshal
