// One-shot raw blocks, and the helpers JavaScript needs around them: memory
// for its input, CRC-32C and the UTF-8 check of a string result.

#include <cstdlib>
#include <string>

#include "codec/byte_buffer.h"
#include "codec/crc32c.h"
#include "codec/raw_compress.h"
#include "codec/raw_decompress.h"
#include "codec/utf8.h"
#include "wasm/call_result.h"
#include "wasm/level_number.h"

namespace snapframe::wasm {
namespace {

// Results of one-shot calls are written here and copied out by JavaScript
// before the next call, so one area serves them all; an area grown for a
// large input is given back afterwards rather than kept for good.
constexpr size_t kKeptResultArea = size_t{8} << 20;
codec::ByteBuffer g_result_area;

uint8_t* result_area(size_t n) {
  if (g_result_area.capacity() >= n && g_result_area.capacity() <= kKeptResultArea) return g_result_area.data();
  if (!g_result_area.allocate(n)) return nullptr;
  return g_result_area.data();
}

// A result bigger than what is kept lives in a buffer of its own until the
// next call.
codec::ByteBuffer g_large_result;

int32_t out_of_memory(size_t n) {
  return fail({codec::CodecErrorKind::OutOfMemory,
               "failed to allocate " + std::to_string(n) + " bytes in WebAssembly memory"});
}

}  // namespace

SF_EXPORT(sf_alloc) void* sf_alloc(size_t n) { return std::malloc(n == 0 ? 1 : n); }
SF_EXPORT(sf_free) void sf_free(void* p) { std::free(p); }

// Drops the memory the last one-shot result held, once JavaScript has it.
SF_EXPORT(sf_release_result) void sf_release_result() {
  g_large_result = codec::ByteBuffer();
  if (g_result_area.capacity() > kKeptResultArea) g_result_area = codec::ByteBuffer();
}

SF_EXPORT(sf_compress) int32_t sf_compress(const uint8_t* input, size_t n, int32_t level) {
  if (auto allowed = codec::check_compressible(n); !allowed) return fail(std::move(allowed).error());
  const size_t room = static_cast<size_t>(codec::max_compressed_length(n));
  uint8_t* out = result_area(room);
  if (out == nullptr) return out_of_memory(room);
  auto written = codec::compress_raw({input, n}, out, room, level_from_number(level));
  if (!written) return fail(std::move(written).error());
  return succeed({out, *written});
}

// Decodes straight into the result area when the block can fill what it
// declares; otherwise the bounded decode reports the fault without
// allocating what the header claims.
SF_EXPORT(sf_uncompress) int32_t sf_uncompress(const uint8_t* block, size_t n) {
  const codec::Bytes input(block, n);
  auto preamble = codec::read_preamble(input);
  if (!preamble) return fail(std::move(preamble).error());
  const uint32_t declared = preamble->length;
  if (declared > codec::max_decoded_length(n - preamble->header_size)) {
    auto decoded = codec::decompress_to_buffer(input);
    if (!decoded) return fail(std::move(decoded).error());
    g_large_result = std::move(*decoded);
    return succeed({g_large_result.data(), g_large_result.size()});
  }
  uint8_t* out = result_area(declared);
  if (out == nullptr && declared != 0) return out_of_memory(declared);
  auto written = codec::decompress_raw(input, out, declared);
  if (!written) return fail(std::move(written).error());
  return succeed({out, *written});
}

SF_EXPORT(sf_crc32c) uint32_t sf_crc32c(const uint8_t* data, size_t n) { return codec::crc32c({data, n}); }

// 0 for well-formed UTF-8, else a failure with the text a string result
// reports.
SF_EXPORT(sf_validate_utf8) int32_t sf_validate_utf8(const uint8_t* data, size_t n) {
  if (auto valid = codec::validate_utf8({data, n}); !valid) return fail(std::move(valid).error());
  return succeed({data, n});
}

}  // namespace snapframe::wasm
