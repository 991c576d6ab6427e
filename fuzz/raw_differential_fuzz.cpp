// Our raw codec against the reference one (a test-only oracle). Arbitrary
// bytes as a block: both decoders reach the same verdict, and the same bytes
// when both accept. The same bytes as data: each decoder reads back what the
// other's encoder wrote.

#include <snappy.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "codec/raw_compress.h"
#include "codec/raw_decompress.h"

using namespace snapframe::codec;

namespace {

const char* chars(const uint8_t* p) { return reinterpret_cast<const char*>(p); }

void same_verdict_as_reference(Bytes block) {
  auto ours = decompress_to_buffer(block);
  // The reference's validator allocates nothing, so a block declaring
  // gigabytes is judged without the memory.
  const bool theirs_valid = snappy::IsValidCompressedBuffer(chars(block.data()), block.size());
  // A literal whose 4-byte length field is 0xFFFFFFFF is 2^32 bytes long;
  // the reference adds the 1 in 32 bits and reads an empty literal instead.
  if (!ours && theirs_valid &&
      ours.error().message.find("literal read of length 4294967296;") != std::string::npos)
    return;
  if (ours.has_value() != theirs_valid) std::abort();
  if (!theirs_valid) return;
  std::string theirs;
  if (!snappy::Uncompress(chars(block.data()), block.size(), &theirs)) std::abort();
  if (ours->size() != theirs.size()) std::abort();
  if (!theirs.empty() && std::memcmp(ours->data(), theirs.data(), theirs.size()) != 0) std::abort();
}

void each_reads_the_other(Bytes data) {
  auto ours = compress_to_buffer(data);
  if (!ours) std::abort();
  std::string back;
  if (!snappy::Uncompress(chars(ours->data()), ours->size(), &back)) std::abort();
  if (back.size() != data.size() || (!back.empty() && std::memcmp(back.data(), data.data(), back.size()) != 0))
    std::abort();

  std::string theirs;
  snappy::Compress(chars(data.data()), data.size(), &theirs);
  auto decoded = decompress_to_buffer(Bytes(reinterpret_cast<const uint8_t*>(theirs.data()), theirs.size()));
  if (!decoded || decoded->size() != data.size()) std::abort();
  if (!data.empty() && std::memcmp(decoded->data(), data.data(), data.size()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes so that any over-read of ours shows.
  std::unique_ptr<uint8_t[]> input(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(input.get(), data, size);
  const Bytes bytes(input.get(), size);
  same_verdict_as_reference(bytes);
  each_reads_the_other(bytes);
  return 0;
}
