#pragma once
// Encodes one fragment (at most 64 KiB) of the input as raw-format elements.

#include <cstddef>
#include <cstdint>

namespace snapframe::codec::detail {

inline constexpr size_t kFragmentSize = 1 << 16;
inline constexpr int kMaxHashBits = 14;

// Hash table bits for a fragment of n bytes: the table grows with the
// fragment (from 2^8 to 2^14 entries) so that small inputs clear little.
int hash_bits_for(size_t n);

// Writes the elements for input[0, n) at op and returns the new end. `table`
// holds 2^hash_bits zeroed entries. The fragments of one input must go, in
// order, into one output of max_compressed_length(total) bytes: literals are
// written in 16-byte steps, relying on the slack that length leaves.
uint8_t* compress_fragment(const uint8_t* input, size_t n, uint8_t* op, uint16_t* table,
                           int hash_bits);

}  // namespace snapframe::codec::detail
