#pragma once
// How far the parallel writer and reader run ahead of what they have handed
// over: a few groups of chunks per thread, one being worked on and one
// waiting, which bounds the memory a stream holds whatever its length.

#include <algorithm>
#include <cstddef>

namespace snapframe::parallel {

inline constexpr size_t kGroupsPerThread = 2;

// A caller that also waits on its input or its output (the command, on its
// readers and writes; the stream transforms, on JavaScript) asks for this
// many, so that the threads have work queued meanwhile.
inline constexpr size_t kGroupsPerThreadWhileWaiting = 4;

constexpr size_t groups_in_flight(size_t threads, size_t per_thread = kGroupsPerThread) {
  return std::max<size_t>(threads, 1) * std::max<size_t>(per_thread, 1);
}

}  // namespace snapframe::parallel
