#pragma once
// The module's initialisation, which the entry point calls once for every
// environment that loads the module.

#include "host/node_api.h"

namespace snapframe {

// Fills `exports` with the functions and classes, sets up the environment
// and the process-wide runtime; failures are thrown into the environment.
napi_value initialise_module(napi_env env, napi_value exports);

}  // namespace snapframe
