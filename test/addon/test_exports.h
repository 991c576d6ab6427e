#pragma once
// Hooks for the JavaScript tests, in the test-only module alone: they reach
// paths that no public call drives yet, such as releasing a reference from
// another thread.

#include "host/node_api.h"

namespace snapframe {

// Adds `exports._testing`, a non-enumerable object of helper functions.
void register_test_exports(napi_env env, napi_value exports);

}  // namespace snapframe
