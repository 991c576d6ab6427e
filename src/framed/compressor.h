#pragma once
// The JavaScript class Compressor: update(data) frames what the input
// completes and returns it at once; flush() frames what is pending now and
// returns it; finish() frames the rest on the host's worker pool and
// resolves with it.

#include "host/node_api.h"

namespace snapframe::framed {

napi_value compressor_constructor(napi_env env, napi_callback_info info) noexcept;
napi_value compressor_update(napi_env env, napi_callback_info info) noexcept;
napi_value compressor_flush(napi_env env, napi_callback_info info) noexcept;
napi_value compressor_finish(napi_env env, napi_callback_info info) noexcept;

}  // namespace snapframe::framed
