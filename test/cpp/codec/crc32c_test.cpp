#include "codec/crc32c.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "framing_test_support.h"

namespace snapframe::codec {
namespace {

using testing::bitwise_crc32c;
using testing::ByteVec;

Bytes as_bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Each path the build has, so that every assertion covers all of them.
std::vector<std::pair<const char*, uint32_t (*)(Bytes)>> paths() {
  std::vector<std::pair<const char*, uint32_t (*)(Bytes)>> out = {{"dispatch", crc32c},
                                                                  {"portable", crc32c_portable}};
  if (crc32c_hardware_available()) out.emplace_back("hardware", crc32c_hardware);
  if (crc32c_vpclmul_available()) out.emplace_back("vpclmul", crc32c_vpclmul);
  return out;
}

// Everything but the portable path, which these are checked against.
std::vector<std::pair<const char*, uint32_t (*)(Bytes)>> fast_paths() {
  auto out = paths();
  std::erase_if(out, [](const auto& path) { return path.second == crc32c_portable; });
  return out;
}

// A run may name the paths its processor must have
// (SNAPFRAME_EXPECT_CRC32C_PATHS=hardware,vpclmul): a detection that breaks
// would otherwise pass by testing the portable path alone.
TEST(Crc32c, ExpectedPathsAreAvailable) {
  const char* expected = std::getenv("SNAPFRAME_EXPECT_CRC32C_PATHS");
  if (expected == nullptr) GTEST_SKIP() << "no paths expected";
  const auto all = paths();
  std::string_view rest = expected;
  while (!rest.empty()) {
    const std::string_view name = rest.substr(0, rest.find(','));
    rest.remove_prefix(std::min(rest.size(), name.size() + 1));
    const bool found =
        std::any_of(all.begin(), all.end(), [&](const auto& path) { return name == path.first; });
    EXPECT_TRUE(found) << "the " << name << " path is not available here";
  }
}

TEST(Crc32c, KnownVectors) {
  ByteVec zeros(32, 0x00), ones(32, 0xFF), ascending(32);
  for (size_t i = 0; i < 32; ++i) ascending[i] = static_cast<uint8_t>(i);
  for (auto [name, crc] : paths()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(crc(as_bytes("123456789")), 0xE3069283u);
    EXPECT_EQ(crc(Bytes{}), 0u);
    // iSCSI (RFC 3720) vectors.
    EXPECT_EQ(crc(zeros), 0x8A9136AAu);
    EXPECT_EQ(crc(ones), 0x62A8AB43u);
    EXPECT_EQ(crc(ascending), 0x46DD794Eu);
  }
}

// Every length up to 2000 covers the crc32 tail, the switch to folding at
// a few hundred bytes, each count of leftover 16- and 64-byte chunks, and the
// 512-bit path's first full blocks. The bitwise register runs alongside.
TEST(Crc32c, EveryLengthTo2000AtEveryAlignment) {
  constexpr size_t kMax = 2000;
  const ByteVec data = testing::random_bytes(kMax + 16, 1);
  const auto all = paths();
  for (size_t offset = 0; offset < 16; ++offset) {
    const uint8_t* p = data.data() + offset;
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t n = 0; n <= kMax; ++n) {
      for (auto [name, crc] : all) {
        ASSERT_EQ(crc({p, n}), ~reg) << name << " offset " << offset << " length " << n;
      }
      if (n == kMax) break;
      reg ^= p[n];
      for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0x82F63B78u : reg >> 1;
    }
  }
}

// Lengths around the three-lane block sizes (3 x 256 and 3 x 8192), a few
// odd sizes between, the framing's 64 KiB blocks
// with odd tails past the 64- and 256-byte folding blocks, and 1 MiB.
TEST(Crc32c, LongBuffersAgreeAcrossPaths) {
  const ByteVec data = testing::random_bytes((1 << 20) + 64, 2);
  const size_t lengths[] = {767,        768,        769,         1536,        2175,       2176,
                            2177,       8704,       8704 + 2176, 10881,       24575,      24576,
                            24577,      25344,      49152 + 767, 65536 - 1,   65536,      65536 + 3,
                            65536 + 15, 65536 + 17, 65536 + 63,  65536 + 129, 65536 + 255, 131072,
                            199'993,    (1 << 20) - 1, 1 << 20};
  const auto all = paths();
  for (size_t n : lengths) {
    for (size_t offset : {0, 1, 5, 63}) {
      const uint8_t* p = data.data() + offset;
      const uint32_t expected = bitwise_crc32c(p, n);
      for (auto [name, crc] : all) {
        ASSERT_EQ(crc({p, n}), expected) << name << " offset " << offset << " length " << n;
      }
    }
  }
}

TEST(Crc32c, FastPathsMatchPortableOnRandomBuffers) {
  const auto fast = fast_paths();
  if (fast.size() == 1) GTEST_SKIP() << "only the portable path on this processor";
  std::mt19937 rng(3);
  const ByteVec data = testing::random_bytes(1 << 18, 4);
  for (int round = 0; round < 2000; ++round) {
    const size_t offset = rng() % 64;
    const size_t n = rng() % (data.size() - offset);
    const Bytes view{data.data() + offset, n};
    const uint32_t expected = crc32c_portable(view);
    for (auto [name, crc] : fast) {
      ASSERT_EQ(crc(view), expected) << name << " offset " << offset << " length " << n;
    }
  }
}

TEST(Crc32c, Mask) {
  // Rotate right by 15, then add 0xA282EAD8 modulo 2^32.
  EXPECT_EQ(mask_crc(0), 0xA282EAD8u);
  EXPECT_EQ(mask_crc(0xE3069283u), 0xC78AB0E5u);
  EXPECT_EQ(mask_crc(0x00008000u), 0xA282EAD9u);  // bit 15 lands on bit 0
  EXPECT_EQ(mask_crc(0xFFFFFFFFu), 0xA282EAD7u);  // the addition wraps
  EXPECT_EQ(masked_crc32c(as_bytes("abc")), 0x21F1576Eu);
  EXPECT_EQ(masked_crc32c(ByteVec(65536, 0)), 0x2BCBD059u);
}

}  // namespace
}  // namespace snapframe::codec
