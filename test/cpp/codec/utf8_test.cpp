/*
 * Tests the UTF-8 validator in two ways. Tables of chosen byte sequences pin the edges of what is
 * accepted and the exact failure messages, which carry the fault's length and index. Then a small
 * decoder written here, which works from code points, must agree with the validator over whole
 * ranges of short sequences. That comparison covers acceptance only, so the messages rest on the
 * tables alone.
 */
#include "codec/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace snapframe::codec {
namespace {

// nullopt stands for accepted input, so one comparison checks both the verdict and the message.
std::optional<std::string> failure_of(const std::vector<uint8_t>& bytes) {
  auto result = validate_utf8(bytes);
  if (result) return std::nullopt;
  return result.error().message;
}

std::vector<uint8_t> ascii_then(size_t ascii, std::vector<uint8_t> tail) {
  std::vector<uint8_t> out(ascii, 'x');
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(Utf8, AcceptsWellFormedText) {
  // In the last entry a two-byte character at index 13 puts the next run of eight ASCII letters at
  // index 15, off any multiple of eight.
  const std::vector<std::vector<uint8_t>> cases = {
      {},
      ascii_then(1000, {}),
      {0x7F},
      {0xC2, 0x80},                    // U+0080
      {0xDF, 0xBF},                    // U+07FF
      {0xE0, 0xA0, 0x80},              // U+0800
      {0xED, 0x9F, 0xBF},              // U+D7FF, just below the surrogates
      {0xEE, 0x80, 0x80},              // U+E000, just above
      {0xEF, 0xBF, 0xBF},              // U+FFFF
      {0xF0, 0x90, 0x80, 0x80},        // U+10000
      {0xF4, 0x8F, 0xBF, 0xBF},        // U+10FFFF
      ascii_then(13, {0xC3, 0xA9, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xE2, 0x82, 0xAC}),
  };
  for (const auto& bytes : cases) EXPECT_EQ(failure_of(bytes), std::nullopt) << bytes.size();
}

// "Incomplete" applies only when the input ends while its last bytes could still begin a
// character. E2 82 41 reports 2 bytes, because E2 82 was a good start and 41 cannot continue it;
// F0 80 reports 1, because 80 can never follow F0.
TEST(Utf8, ReportsTheFirstFaultWithItsMaximalSubpart) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {{0xFF}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xE2, 0x82}, "incomplete utf-8 byte sequence from index 0"},
      {{0x61, 0xED, 0xA0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 1"},  // surrogate
      {{0xE2, 0x82, 0x41}, "invalid utf-8 sequence of 2 bytes from index 0"},
      {{0xF0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong, not merely cut
      {{0xF0, 0x90, 0x80}, "incomplete utf-8 byte sequence from index 0"},
      {{0xF0, 0x90, 0x80, 0x41}, "invalid utf-8 sequence of 3 bytes from index 0"},
      {{0xC2}, "incomplete utf-8 byte sequence from index 0"},
      {{0xC2, 0x41}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xC0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong NUL
      {{0xC1, 0xBF}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},  // lone continuation
      {{0xE0, 0x9F, 0xBF}, "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
      {{0xF4, 0x90, 0x80, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},  // > U+10FFFF
      {{0xF5, 0x80, 0x80, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xFE}, "invalid utf-8 sequence of 1 bytes from index 5"},
      // Faults right after an ASCII run taken 8 bytes at a time, and inside it.
      {ascii_then(16, {0xE2, 0x82}), "incomplete utf-8 byte sequence from index 16"},
      {ascii_then(21, {0x80, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}),
       "invalid utf-8 sequence of 1 bytes from index 21"},
      {ascii_then(7, {0xE2, 0x28, 0xA1}), "invalid utf-8 sequence of 1 bytes from index 7"},
      {ascii_then(8, {0xF0, 0x9F, 0x98}), "incomplete utf-8 byte sequence from index 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(failure_of(c.bytes), std::optional<std::string>(c.message));
  }
}

// Well-formedness decided from code points, for comparison over every
// sequence of two bytes and every three-byte sequence with a three-byte lead.
bool well_formed_by_code_point(const std::vector<uint8_t>& s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t b = s[i];
    // The lead's high bits give the width: 0xE2 >> 4 is 14, so 3. Continuation bytes and leads
    // from 0xF8 up match nothing and get 0.
    size_t width = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // Checking the length here keeps the s[i + k] reads below in bounds.
    if (width == 0 || i + width > s.size()) return false;
    // The mask drops the width marker: width 3 leaves 0x0F. E2 82 AC starts as 0x2, then becomes
    // 0x82 and finally 0x20AC.
    uint32_t cp = width == 1 ? b : b & (0x7F >> width);
    for (size_t k = 1; k < width; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (s[i + k] & 0x3F);
    }
    // Indexed by width; a smaller value means an overlong form. E0 9F BF decodes to 0x7FF, below
    // 0x800, and is refused.
    const uint32_t shortest_min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < shortest_min[width] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += width;
  }
  return true;
}

TEST(Utf8, AgreesWithCodePointDecodingExhaustively) {
  std::vector<uint8_t> s(2);
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      s = {uint8_t(a), uint8_t(b)};
      ASSERT_EQ(validate_utf8(s).has_value(), well_formed_by_code_point(s)) << a << " " << b;
    }
  }
  // Covers 16 * 65536 sequences; ASSERT stops at the first mismatch instead of printing one for
  // each.
  for (int a = 0xE0; a < 0xF0; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c = 0; c < 256; ++c) {
        s = {uint8_t(a), uint8_t(b), uint8_t(c)};
        ASSERT_EQ(validate_utf8(s).has_value(), well_formed_by_code_point(s)) << a << " " << b << " " << c;
      }
    }
  }
}

}  // namespace
}  // namespace snapframe::codec
