#pragma once
// The option records of the one-shot calls. Each field is absent, true or
// false; the users apply the defaults (asBuffer: true, copyOutputData: false).

#include <optional>

#include "host/node_api.h"
#include "marshal/addon_error.h"

namespace snapframe::marshal {

struct EncOptions {
  std::optional<bool> copy_output_data;
};

struct DecOptions {
  std::optional<bool> as_buffer;
  std::optional<bool> copy_output_data;
};

// undefined or null: no options (nullopt). Any other value is read field by
// field without a type check, so a number gives all fields absent. A present
// field that is not a boolean fails, naming the field ("... on EncOptions.
// copyOutputData"). A throwing getter leaves its exception pending.
Result<std::optional<EncOptions>> read_enc_options(napi_env env, napi_value value);
Result<std::optional<DecOptions>> read_dec_options(napi_env env, napi_value value);

}  // namespace snapframe::marshal
