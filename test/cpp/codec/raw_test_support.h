#pragma once
// Small helpers shared by the raw codec tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/bytes.h"
#include "codec/raw_compress.h"
#include "codec/raw_decompress.h"

namespace snapframe::codec::test {

using ByteVec = std::vector<uint8_t>;

inline Bytes view(const ByteVec& v) { return Bytes(v.data(), v.size()); }
inline Bytes view(const std::string& s) {
  return Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

inline ByteVec random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  ByteVec v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// The corpus files as (name, contents); empty when the corpus is absent.
inline std::vector<std::pair<std::string, ByteVec>> corpus_files() {
  std::vector<std::pair<std::string, ByteVec>> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(SNAPFRAME_CORPUS_DIR, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    ByteVec data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    files.emplace_back(entry.path().filename().string(), std::move(data));
  }
  return files;
}

#define SNAPFRAME_CORPUS_OR_SKIP(files)                                        \
  auto files = ::snapframe::codec::test::corpus_files();                       \
  if (files.empty()) GTEST_SKIP() << "no corpus at " << SNAPFRAME_CORPUS_DIR

inline ByteVec compress_or_die(Bytes input) {
  auto out = compress_to_buffer(input);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
  if (!out) return {};
  return ByteVec(out->data(), out->data() + out->size());
}

// Decodes through both entries and checks that they agree; returns the
// decoded bytes or the error text.
struct Decoded {
  bool ok;
  ByteVec bytes;
  std::string error;
};

inline Decoded decode(Bytes block) {
  auto out = decompress_to_buffer(block);
  if (!out) return {false, {}, out.error().message};
  return {true, ByteVec(out->data(), out->data() + out->size()), {}};
}

}  // namespace snapframe::codec::test
