#pragma once
// How many worker threads the executor starts.

#include <cstddef>
#include <optional>
#include <string_view>

namespace snapframe::runtime {

inline constexpr const char* kWorkerThreadsVariable = "SNAPFRAME_WORKER_THREADS";

// A larger count is taken as a typo rather than a wish for that many threads.
inline constexpr std::size_t kMaxWorkerThreads = 1024;

// A count written as plain decimal digits, 1 to kMaxWorkerThreads; anything
// else (sign, spaces, zero, overflow, empty) is not a count.
std::optional<std::size_t> parse_worker_count(std::string_view text);

// Processors this process may run on: the CPU affinity mask, falling back to
// the hardware count, and never less than one.
std::size_t available_processors();

// The value of SNAPFRAME_WORKER_THREADS when it is a count, otherwise
// available_processors(). A bad value is ignored, not an error.
std::size_t worker_count_from_environment();

}  // namespace snapframe::runtime
