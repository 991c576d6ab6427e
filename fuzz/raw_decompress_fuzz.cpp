// Arbitrary bytes into the raw decoder: no crash, no access outside the
// buffers, and the bounded-allocation entry agrees with a decode into an
// output of the full declared length.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/raw_decompress.h"

using namespace snapframe::codec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes so that any over-read shows.
  std::unique_ptr<uint8_t[]> input(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(input.get(), data, size);
  Bytes block(input.get(), size);

  auto bounded = decompress_to_buffer(block);
  auto preamble = read_preamble(block);
  if (!preamble || preamble->length > (1u << 22)) return 0;

  // Exactly the declared length, on the heap.
  size_t declared = preamble->length;
  std::unique_ptr<uint8_t[]> full(new uint8_t[declared ? declared : 1]);
  auto direct = decompress_raw(block, full.get(), declared);
  if (bounded.has_value() != direct.has_value()) std::abort();
  if (bounded) {
    if (bounded->size() != declared || *direct != declared) std::abort();
    if (declared && std::memcmp(bounded->data(), full.get(), declared) != 0) std::abort();
  } else if (bounded.error().message != direct.error().message) {
    std::abort();
  }
  return 0;
}
