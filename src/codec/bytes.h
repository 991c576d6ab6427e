#pragma once
// A read-only view of bytes; the codec's input type.

#include <cstddef>
#include <cstdint>
#include <span>

namespace snapframe::codec {

using Bytes = std::span<const uint8_t>;

}  // namespace snapframe::codec
