#include "codec/crc32c.h"

#include <gtest/gtest.h>

#include <string_view>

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
  return out;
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

TEST(Crc32c, EveryShortLengthAtEveryAlignment) {
  const ByteVec data = testing::random_bytes(300 + 8, 1);
  for (auto [name, crc] : paths()) {
    SCOPED_TRACE(name);
    for (size_t offset = 0; offset < 8; ++offset) {
      for (size_t n = 0; n <= 300; ++n) {
        const uint8_t* p = data.data() + offset;
        ASSERT_EQ(crc({p, n}), bitwise_crc32c(p, n)) << "offset " << offset << " length " << n;
      }
    }
  }
}

// Lengths around the three-lane block sizes (3 x 256 and 3 x 8192), where
// the lanes are folded together.
TEST(Crc32c, LongBuffersAgreeAcrossPaths) {
  const ByteVec data = testing::random_bytes(200'000, 2);
  const size_t lengths[] = {767, 768, 769, 1536, 24575, 24576, 24577, 25344, 49152 + 767,
                            65536, 65536 + 3, 131072, 199'993};
  for (auto [name, crc] : paths()) {
    SCOPED_TRACE(name);
    for (size_t n : lengths) {
      for (size_t offset : {0, 1, 5}) {
        const uint8_t* p = data.data() + offset;
        ASSERT_EQ(crc({p, n}), bitwise_crc32c(p, n)) << "offset " << offset << " length " << n;
      }
    }
  }
}

TEST(Crc32c, HardwareMatchesPortableOnRandomBuffers) {
  if (!crc32c_hardware_available()) GTEST_SKIP() << "no CRC-32C instruction on this processor";
  std::mt19937 rng(3);
  const ByteVec data = testing::random_bytes(1 << 18, 4);
  for (int round = 0; round < 2000; ++round) {
    const size_t offset = rng() % 64;
    const size_t n = rng() % (data.size() - offset);
    const Bytes view{data.data() + offset, n};
    ASSERT_EQ(crc32c_hardware(view), crc32c_portable(view)) << "offset " << offset << " length " << n;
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
