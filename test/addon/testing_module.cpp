// The entry of the test-only module: the whole addon, and `_testing` beside
// its exports.

#include "host/node_api.h"
#include "module.h"
#include "test_exports.h"

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  napi_value filled = snapframe::initialise_module(env, exports);
  snapframe::register_test_exports(env, exports);
  return filled;
}
