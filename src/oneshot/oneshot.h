#pragma once
// The one-shot raw-format calls, as native callbacks for the export table.

#include "host/node_api.h"

namespace snapframe::oneshot {

// compressSync(data, options?) -> Buffer; uncompressSync(data, options?) ->
// Buffer or string. Work on the calling thread; failures are thrown.
napi_value compress_sync(napi_env env, napi_callback_info info);
napi_value uncompress_sync(napi_env env, napi_callback_info info);

// compress(data, options?, signal?) and uncompress(...) -> Promise. Argument
// errors are thrown; codec errors reject. Cancellable while queued.
napi_value compress(napi_env env, napi_callback_info info);
napi_value uncompress(napi_env env, napi_callback_info info);

}  // namespace snapframe::oneshot
