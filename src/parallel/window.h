#pragma once
// How far the parallel writer and reader run ahead of what they have handed
// over: a few groups of chunks per thread, one being worked on and one
// waiting, which bounds the memory a stream holds whatever its length.

#include <algorithm>
#include <cstddef>

namespace snapframe::parallel {

inline constexpr size_t kGroupsPerThread = 2;

constexpr size_t groups_in_flight(size_t threads) { return std::max<size_t>(threads, 1) * kGroupsPerThread; }

}  // namespace snapframe::parallel
