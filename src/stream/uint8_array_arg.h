#pragma once
// The data argument of Decompressor.update: a Uint8Array and nothing else
// (no string alternative), with texts that say what was wrong.

#include "codec/bytes.h"
#include "host/node_api.h"
#include "marshal/addon_error.h"
#include "marshal/retained_ref.h"

namespace snapframe::stream {

struct Uint8ArrayArg {
  marshal::RetainedRef array;  // keeps the bytes alive for the call
  codec::Bytes bytes;  // the visible bytes
};

// "Failed to create reference from TypedArray" for values that take no
// reference (strings, numbers, undefined), "Get TypedArray info failed" for
// other objects, "Expected Uint8Array, got {Name}Array" for other typed arrays.
marshal::Result<Uint8ArrayArg> read_uint8_array(napi_env env, napi_value value);

}  // namespace snapframe::stream
