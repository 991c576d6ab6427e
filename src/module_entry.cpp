// The shipped module's only exported symbol (the test-only module has an
// entry of its own, in test/addon).

#include "host/node_api.h"
#include "module.h"

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  return snapframe::initialise_module(env, exports);
}
