#pragma once
// Invariant failures that ordinary input cannot reach end the process.

#include "host/node_api.h"

namespace snapframe::marshal {

// Prints `message` with `location` and aborts; never returns.
[[noreturn]] inline void fatal_error(const char* location, const char* message) {
  napi_fatal_error(location, NAPI_AUTO_LENGTH, message, NAPI_AUTO_LENGTH);
}

}  // namespace snapframe::marshal
