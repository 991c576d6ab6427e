#pragma once
// A failure on its way through a stream pipeline to the reader of the
// output. It carries the number of the status JavaScript will see as `code`
// (the values of marshal's Status) rather than Status itself, so that the
// pipeline builds and is tested without Node-API.

#include <cstdint>
#include <string>

namespace snapframe::stream_web {

struct PipelineError {
  uint32_t status;
  std::string reason;
};

inline constexpr uint32_t kInvalidArgStatus = 1;
inline constexpr uint32_t kGenericFailureStatus = 9;

}  // namespace snapframe::stream_web
