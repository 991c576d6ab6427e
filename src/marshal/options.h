#pragma once
// The option records of the one-shot calls and of the framed compressors.
// Each flag is absent, true or false; the users apply the defaults
// (asBuffer: true, copyOutputData: false, level: 'fast').

#include <cstdint>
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

// The options of Compressor, compressStream and uncompressStream. These
// calls ignored their arguments before they took options, so only an object
// is read; any other value (a string, a number, undefined) gives the
// defaults.
struct CompressOptions {
  codec::CompressLevel level = codec::CompressLevel::fast;
  // Threads that compress or decode at once; 0 asks for one per processor.
  // Absent: the caller's default.
  std::optional<uint32_t> threads;
};

// The largest thread count a caller may ask for; more is a mistake rather
// than a wish (SNAPFRAME_WORKER_THREADS has the same limit).
inline constexpr uint32_t kMaxThreads = 1024;

// Level and threads. A threads field that is present but not an integer
// from 0 to kMaxThreads fails with InvalidArg, naming the range.
Result<CompressOptions> read_compress_options(napi_env env, napi_value value);

// The same for a decompressing call, which has no level to read.
Result<CompressOptions> read_decompress_options(napi_env env, napi_value value);

}  // namespace snapframe::marshal
