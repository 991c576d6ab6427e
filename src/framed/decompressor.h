#pragma once
// The JavaScript class Decompressor: each instance decodes on a worker
// thread of its own; update(data) queues a copy of the input and returns
// what the worker has decoded so far, finish() resolves with the rest.

#include "host/node_api.h"

namespace snapframe::framed {

napi_value decompressor_constructor(napi_env env, napi_callback_info info) noexcept;
napi_value decompressor_update(napi_env env, napi_callback_info info) noexcept;
napi_value decompressor_finish(napi_env env, napi_callback_info info) noexcept;

}  // namespace snapframe::framed
