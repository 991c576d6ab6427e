#pragma once
// The arguments of a native callback, read into a fixed number of slots.

#include <array>
#include <cstddef>

#include "host/node_api.h"
#include "marshal/addon_error.h"

namespace snapframe::marshal {

template <size_t N>
struct CallArgs {
  napi_value this_arg = nullptr;
  std::array<napi_value, N> argv{};  // missing arguments read as undefined
};

// Fails with "Failed to initialize napi function call." and the status.
template <size_t N>
Result<CallArgs<N>> read_call_args(napi_env env, napi_callback_info info) {
  CallArgs<N> args;
  size_t count = N;
  if (napi_status status =
          napi_get_cb_info(env, info, &count, args.argv.data(), &args.this_arg, nullptr);
      status != napi_ok) {
    return failure(status, "Failed to initialize napi function call.");
  }
  return args;
}

}  // namespace snapframe::marshal
