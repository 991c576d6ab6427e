#pragma once
// How many threads a parallel writer or reader uses, from what its caller
// asked for.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace snapframe::parallel {

// Streams that do not say: a few threads, not the whole machine, as a
// library shares its process with the application.
inline constexpr size_t kDefaultStreamThreads = 4;

// 0 asks for one per processor; nothing asks for the default; any count is
// held to the compute pool's size, past which threads would only wait.
size_t resolve_threads(std::optional<uint32_t> requested);

}  // namespace snapframe::parallel
