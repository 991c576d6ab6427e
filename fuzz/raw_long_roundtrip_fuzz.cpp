// Round trips of inputs far longer than a fuzz input: the bytes given are
// repeated, each copy slightly changed and set apart by noise, so that the
// encoder meets matches at every distance up to a megabyte and across its
// internal block boundaries. The block stays within the worst case and
// decodes back to the input.
//
// Byte 0 picks the number of copies (low 4 bits) and the level (the rest),
// byte 1 the length of the noise between them; the rest is the repeated
// text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/raw_compress.h"
#include "codec/raw_decompress.h"

using namespace snapframe::codec;

namespace {

constexpr size_t kMaxLength = 1 << 20;

std::vector<uint8_t> spread_out(const uint8_t* in, size_t size) {
  const size_t copies = 1 + in[0] % 16;
  const size_t gap = size_t{in[1]} * 521;  // up to about 130 KiB
  const uint8_t* text = in + 2;
  const size_t text_size = size - 2;
  std::vector<uint8_t> out;
  uint32_t noise = 0x9e3779b9u ^ static_cast<uint32_t>(size);
  for (size_t c = 0; c < copies && out.size() < kMaxLength; ++c) {
    out.insert(out.end(), text, text + text_size);
    if (text_size) out[out.size() - 1 - (c * 131) % text_size] ^= static_cast<uint8_t>(c + 1);
    for (size_t i = 0; i < gap; ++i) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      out.push_back(static_cast<uint8_t>(noise));
    }
  }
  out.resize(std::min(out.size(), kMaxLength));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::vector<uint8_t> input = spread_out(data, size);
  const Bytes bytes(input.data(), input.size());

  // An output of exactly the worst case, so that any write past it shows.
  const size_t worst = max_compressed_length(input.size());
  std::unique_ptr<uint8_t[]> block(new uint8_t[worst]);
  const CompressLevel level = kCompressLevels[(data[0] >> 4) % 3];
  auto written = compress_raw(bytes, block.get(), worst, level);
  if (!written || *written > worst) std::abort();

  auto back = decompress_to_buffer(Bytes(block.get(), *written));
  if (!back || back->size() != input.size()) std::abort();
  if (!input.empty() && std::memcmp(back->data(), input.data(), input.size()) != 0) std::abort();
  return 0;
}
