#pragma once
// The encoders of the slower levels. Like the match finder, each writes the
// elements for input[0, n) at op, which has room for max_compressed_length(n)
// bytes less the preamble, and returns the new end; nullptr when its tables
// could not be allocated (nothing usable was written: the caller falls back
// to the match finder, which needs no heap).

#include <cstddef>
#include <cstdint>

namespace snapframe::codec::detail {

// Two hash tables, one of 6-byte and one of 4-byte sequences, and the long
// one tried again a byte later, candidates weighed by the bytes they save:
// smaller blocks than the match finder's at about half its speed.
uint8_t* compress_block_better(const uint8_t* input, size_t n, uint8_t* op);

// Buckets of recent positions per hashed sequence and a parse that
// minimises the block's size over each stretch of input, weighing every
// element's exact cost.
uint8_t* compress_block_best(const uint8_t* input, size_t n, uint8_t* op);

}  // namespace snapframe::codec::detail
