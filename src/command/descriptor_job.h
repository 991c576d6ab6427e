#pragma once
// The command's framed work from one descriptor to another without
// JavaScript: the input read in large pieces, framed or decoded on the
// compute pool (parallel/), the output written in order with few writev
// calls. Plain C++: the Node-API side is descriptor_codec.cpp.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "codec/codec_error.h"
#include "codec/compress_level.h"
#include "command/descriptor_io.h"
#include "common/expected.h"

namespace snapframe::command {

struct JobSettings {
  bool decode = false;
  codec::CompressLevel level = codec::CompressLevel::fast;
  size_t threads = 1;  // at least 1
};

// Input done, for a progress bar on another thread: compressing, the bytes
// read; decoding, the input whose output has been written.
struct JobProgress {
  std::atomic<uint64_t> done{0};
};

using JobError = std::variant<codec::CodecError, SystemError>;

// Reads `in` to its end and writes the result to `out` (negative: nowhere,
// the input is only checked). Neither descriptor is closed. On a codec
// failure everything before it has been written.
Expected<void, JobError> run_descriptor_job(int in, int out, JobSettings settings, JobProgress& progress);

}  // namespace snapframe::command
