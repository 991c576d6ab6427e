#pragma once
// Constants of the Snappy framing format.

#include <cstddef>
#include <cstdint>

#include "codec/raw_unaligned.h"

namespace snapframe::codec {

// Uncompressed bytes carried by one data chunk, at most.
inline constexpr size_t kMaxBlockSize = 65536;
// Largest chunk length field a reader accepts.
inline constexpr size_t kMaxChunkLength = 76490;
inline constexpr size_t kChunkHeaderSize = 4;
inline constexpr size_t kChecksumSize = 4;

inline constexpr uint8_t kChunkCompressed = 0x00;
inline constexpr uint8_t kChunkUncompressed = 0x01;
inline constexpr uint8_t kChunkPadding = 0xFE;
inline constexpr uint8_t kChunkStreamIdentifier = 0xFF;

// The 24-bit little-endian length field that follows a chunk's type byte.
inline size_t chunk_length(const uint8_t* header) { return detail::load32(header) >> 8; }

// Types 0x02 to 0x7F are reserved; a reader refuses them (0x80 and up are
// skippable).
constexpr bool is_reserved_chunk_type(uint8_t type) { return type >= 0x02 && type < 0x80; }

inline constexpr size_t kStreamIdentifierBodySize = 6;

// The whole stream identifier chunk: type, 24-bit length 6, "sNaPpY".
inline constexpr uint8_t kStreamIdentifier[10] = {0xFF, 0x06, 0x00, 0x00, 0x73,
                                                  0x4E, 0x61, 0x50, 0x70, 0x59};

}  // namespace snapframe::codec
