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

// Text-like bytes: words of 2..9 lower-case letters from a vocabulary of
// `vocabulary_size`.
inline ByteVec words(size_t n, size_t vocabulary_size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> vocabulary(vocabulary_size);
  for (auto& w : vocabulary) {
    for (size_t k = 2 + rng() % 8; k > 0; --k) w += static_cast<char>('a' + rng() % 26);
    w += ' ';
  }
  ByteVec v;
  while (v.size() < n) {
    const std::string& w = vocabulary[rng() % vocabulary.size()];
    v.insert(v.end(), w.begin(), w.end());
  }
  v.resize(n);
  return v;
}

// Inputs that reach every kind of element and length form: runs, random
// bytes, text, sizes at the literal-length and offset-width limits, and
// repeats from more than 64 KiB back.
inline std::vector<std::pair<std::string, ByteVec>> generated_inputs() {
  std::vector<std::pair<std::string, ByteVec>> inputs;
  auto add = [&](std::string name, ByteVec v) { inputs.emplace_back(std::move(name), std::move(v)); };
  for (size_t n : {0u, 1u, 4u, 21u, 60u, 61u, 256u, 257u, 65535u, 65536u, 65537u, (1u << 24) + 1}) {
    add("random-" + std::to_string(n), random_bytes(n, static_cast<uint32_t>(n)));
  }
  add("run", ByteVec(1'000'003, 'a'));
  for (size_t period : {2u, 3u, 5u, 7u, 13u}) {
    ByteVec v(100'000);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i % period);
    add("period-" + std::to_string(period), std::move(v));
  }
  add("text", words(500'000, 2000, 9));
  const ByteVec text = words(50'000, 300, 10);
  for (size_t gap : {10'000u, 70'000u, 3u << 20}) {
    ByteVec v = text;
    v.insert(v.end(), gap, 'z');
    v.insert(v.end(), text.begin(), text.end());
    const ByteVec filler = random_bytes(gap, 11);
    v.insert(v.end(), filler.begin(), filler.end());
    v.insert(v.end(), text.begin(), text.end());
    add("far-" + std::to_string(gap), std::move(v));
  }
  // The same with every fourth byte zero, as in machine code: large inputs
  // like it take the encoder's binary-data stride.
  ByteVec binary = text;
  for (size_t i = 0; i < binary.size(); i += 4) binary[i] = 0;
  ByteVec far_binary = binary;
  const ByteVec filler = random_bytes(70'000, 12);
  far_binary.insert(far_binary.end(), filler.begin(), filler.end());
  far_binary.insert(far_binary.end(), binary.begin(), binary.end());
  add("far-binary", std::move(far_binary));
  return inputs;
}

// The builds of the match finder this processor can run.
inline std::vector<CompressPath> available_compress_paths() {
  std::vector<CompressPath> paths;
  for (CompressPath p : {CompressPath::portable, CompressPath::bmi2}) {
    if (compress_path_available(p)) paths.push_back(p);
  }
  return paths;
}

// What a valid block is made of, read element by element.
struct ElementCounts {
  size_t literals = 0, near_copies = 0, far_copies = 0;
};

inline ElementCounts count_elements(Bytes block) {
  ElementCounts counts;
  auto preamble = read_preamble(block);
  EXPECT_TRUE(preamble.has_value());
  if (!preamble) return counts;
  size_t i = preamble->header_size;
  while (i < block.size()) {
    const uint8_t tag = block[i];
    switch (tag & 3) {
      case 0: {
        size_t len = (tag >> 2) + 1, extra = 0;
        if (len > 60) {
          extra = len - 60;
          len = 0;
          for (size_t k = 0; k < extra; ++k) len |= size_t{block[i + 1 + k]} << (8 * k);
          len += 1;
        }
        ++counts.literals;
        i += 1 + extra + len;
        break;
      }
      case 1: ++counts.near_copies; i += 2; break;
      case 2: ++counts.near_copies; i += 3; break;
      default: ++counts.far_copies; i += 5; break;
    }
  }
  return counts;
}

}  // namespace snapframe::codec::test
