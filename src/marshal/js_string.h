#pragma once
// Reading a JavaScript string as UTF-8 (the host supplies well-formed UTF-8).

#include <string>

#include "host/node_api.h"
#include "marshal/addon_error.h"

namespace snapframe::marshal {

// Short strings take one read; longer ones are measured first, then read.
Result<std::string> read_utf8_string(napi_env env, napi_value value);

}  // namespace snapframe::marshal
