#pragma once
// The option records of the one-shot calls and of the framed compressors.
// Each flag is absent, true or false; the users apply the defaults
// (asBuffer: true, copyOutputData: false, level: 'fast').

#include <optional>

#include "codec/compress_level.h"
#include "host/node_api.h"
#include "marshal/addon_error.h"

namespace snapframe::marshal {

struct EncOptions {
  std::optional<bool> copy_output_data;
  std::optional<codec::CompressLevel> level;
};

struct DecOptions {
  std::optional<bool> as_buffer;
  std::optional<bool> copy_output_data;
};

// undefined or null: no options (nullopt). Any other value is read field by
// field without a type check, so a number gives all fields absent. A present
// flag that is not a boolean fails, naming the field ("... on EncOptions.
// copyOutputData"); a level other than the names of compress_level.h fails
// with InvalidArg, naming the allowed ones. A throwing getter leaves its
// exception pending.
Result<std::optional<EncOptions>> read_enc_options(napi_env env, napi_value value);
Result<std::optional<DecOptions>> read_dec_options(napi_env env, napi_value value);

// The options of Compressor and compressStream. These calls ignored their
// arguments before they took options, so only an object is read; any other
// value (a string, a number, undefined) gives the defaults.
struct CompressOptions {
  codec::CompressLevel level = codec::CompressLevel::fast;
};

Result<CompressOptions> read_compress_options(napi_env env, napi_value value);

}  // namespace snapframe::marshal
