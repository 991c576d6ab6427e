// Compress then decompress arbitrary bytes at every level and on every
// build of the match finder: the block stays within the worst case, writes
// stay inside an output of exactly that size, every build writes the same
// block, and the decoded bytes equal the input. An odd first byte also puts the input
// twice around a run that ends near 64 KiB later, so that copies with
// 4-byte offsets (and the switch to them) are reached.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/raw_compress.h"
#include "codec/raw_decompress.h"

using namespace snapframe::codec;

namespace {

void expect_decodes_to(Bytes block, const std::vector<uint8_t>& input) {
  auto back = decompress_to_buffer(block);
  if (!back || back->size() != input.size()) std::abort();
  if (!input.empty() && std::memcmp(back->data(), input.data(), input.size()) != 0) std::abort();
}

void round_trip(const std::vector<uint8_t>& input) {
  const Bytes bytes(input.data(), input.size());
  const size_t worst = max_compressed_length(input.size());
  std::vector<uint8_t> block(worst);
  auto written = compress_raw(bytes, block.data(), worst);
  if (!written || *written > worst) std::abort();

  for (CompressPath path : {CompressPath::portable, CompressPath::bmi2}) {
    if (!compress_path_available(path)) continue;
    std::vector<uint8_t> other(worst);
    auto size = compress_raw_on(path, bytes, other.data(), worst);
    if (!size || *size != *written || std::memcmp(other.data(), block.data(), *written) != 0) std::abort();
  }

  auto shrunk = compress_to_buffer(bytes);
  if (!shrunk || shrunk->size() != *written || std::memcmp(shrunk->data(), block.data(), *written) != 0)
    std::abort();

  expect_decodes_to(Bytes(block.data(), *written), input);

  for (CompressLevel level : {CompressLevel::better, CompressLevel::best}) {
    std::vector<uint8_t> smaller(worst);
    auto size = compress_raw(bytes, smaller.data(), worst, level);
    if (!size || *size > worst) std::abort();
    expect_decodes_to(Bytes(smaller.data(), *size), input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> input(data, data + size);
  round_trip(input);
  if (size >= 2 && (data[0] & 1) != 0) {
    // The second copy starts 65472..65599 bytes after the first.
    const size_t reach = 65536 - 64 + data[1] % 128;
    std::vector<uint8_t> far(data, data + size);
    far.insert(far.end(), size < reach ? reach - size : 1, data[1]);
    far.insert(far.end(), data, data + size);
    round_trip(far);
  }
  return 0;
}
