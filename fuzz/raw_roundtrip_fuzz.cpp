// Compress then decompress arbitrary bytes: the block stays within the
// worst case, writes stay inside an output of exactly that size, and the
// decoded bytes equal the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/raw_compress.h"
#include "codec/raw_decompress.h"

using namespace snapframe::codec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> input(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(input.get(), data, size);
  Bytes bytes(input.get(), size);

  size_t worst = max_compressed_length(size);
  std::unique_ptr<uint8_t[]> block(new uint8_t[worst]);
  auto written = compress_raw(bytes, block.get(), worst);
  if (!written || *written > worst) std::abort();

  auto shrunk = compress_to_buffer(bytes);
  if (!shrunk || shrunk->size() != *written ||
      std::memcmp(shrunk->data(), block.get(), *written) != 0)
    std::abort();

  auto back = decompress_to_buffer(Bytes(block.get(), *written));
  if (!back || back->size() != size) std::abort();
  if (size && std::memcmp(back->data(), input.get(), size) != 0) std::abort();
  return 0;
}
