/*
 * Checks the text form of stream identifier bytes against a table: tab, newline, carriage return,
 * quotes and the backslash get short escapes, and its other bytes outside printable ASCII become
 * \x with two lower-case digits.
 */
#include "codec/stream_identifier.h"

#include <gtest/gtest.h>

#include <vector>

namespace snapframe::codec {
namespace {

TEST(StreamIdentifierEscape, WritesEachByteClass) {
  struct Case {
    std::vector<uint8_t> body;
    const char* escaped;
  };
  const Case cases[] = {
      {{0x00, 0x41, 0x42, 0x27, 0x5C, 0x0A}, R"(\x00AB\'\\\n)"},
      {{'s', 'N', 'a', 'P', 'p', 'y'}, "sNaPpy"},
      {{'\t', '\r', '"', ' ', '~'}, R"(\t\r\" ~)"},
      {{0x1F, 0x7F, 0x80, 0xAB, 0xFF}, R"(\x1f\x7f\x80\xab\xff)"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_stream_identifier(c.body), c.escaped);
}

}  // namespace
}  // namespace snapframe::codec
