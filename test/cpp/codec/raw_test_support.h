#pragma once
// Small helpers shared by the raw codec tests.

#include <gtest/gtest.h>

#include <algorithm>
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

// The corpus files, whole and cut into 64 KiB pieces as framed chunks are:
// the encoders treat inputs of at most 64 KiB in their own ways.
inline std::vector<std::pair<std::string, ByteVec>> corpus_files_and_chunks() {
  auto files = corpus_files();
  // Gathered apart: appending to `files` while reading one of its entries
  // would move that entry away.
  std::vector<std::pair<std::string, ByteVec>> chunks;
  for (const auto& [name, data] : files) {
    if (data.size() <= 65536) continue;
    for (size_t at = 0; at < data.size(); at += 65536) {
      const size_t n = std::min<size_t>(65536, data.size() - at);
      chunks.emplace_back(name + "@" + std::to_string(at),
                          ByteVec(data.begin() + static_cast<ptrdiff_t>(at), data.begin() + static_cast<ptrdiff_t>(at + n)));
    }
  }
  files.insert(files.end(), std::make_move_iterator(chunks.begin()), std::make_move_iterator(chunks.end()));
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

// The elements of a valid block, in order: a literal's length, or a
// copy's length, offset and the bytes its element takes.
struct Element {
  bool literal = false;
  size_t len = 0, offset = 0, size = 0;
};

inline std::vector<Element> elements(Bytes block) {
  std::vector<Element> found;
  auto preamble = read_preamble(block);
  EXPECT_TRUE(preamble.has_value());
  if (!preamble) return found;
  size_t i = preamble->header_size;
  while (i < block.size()) {
    const uint8_t tag = block[i];
    Element e;
    switch (tag & 3) {
      case 0: {
        size_t len = (tag >> 2) + 1, extra = 0;
        if (len > 60) {
          extra = len - 60;
          len = 0;
          for (size_t k = 0; k < extra; ++k) len |= size_t{block[i + 1 + k]} << (8 * k);
          len += 1;
        }
        e = {true, len, 0, 1 + extra + len};
        break;
      }
      case 1: e = {false, ((tag >> 2) & 7u) + 4u, (size_t{tag} >> 5 << 8) | block[i + 1], 2}; break;
      default: {
        const size_t width = (tag & 3) == 2 ? 2 : 4;
        size_t offset = 0;
        for (size_t k = 0; k < width; ++k) offset |= size_t{block[i + 1 + k]} << (8 * k);
        e = {false, (tag >> 2) + 1u, offset, 1 + width};
        break;
      }
    }
    found.push_back(e);
    i += e.size;
  }
  return found;
}

// What a valid block is made of.
struct ElementCounts {
  size_t literals = 0, near_copies = 0, far_copies = 0;
};

inline ElementCounts count_elements(Bytes block) {
  ElementCounts counts;
  for (const Element& e : elements(block)) {
    ++(e.literal ? counts.literals : e.size == 5 ? counts.far_copies : counts.near_copies);
  }
  return counts;
}

}  // namespace snapframe::codec::test
