#pragma once
// compressStream and uncompressStream, as native callbacks for the export table.

#include "host/node_api.h"

namespace snapframe::web_stream {

// compressStream(stream) -> ReadableStream of the framed form of the
// stream's bytes; uncompressStream(stream) -> ReadableStream of the bytes a
// framed stream decodes to. Only failures of the call itself are thrown;
// later ones error the returned stream.
napi_value compress_stream(napi_env env, napi_callback_info info);
napi_value uncompress_stream(napi_env env, napi_callback_info info);

}  // namespace snapframe::web_stream
