/*
 * Checks a buffer for well-formed UTF-8 in one forward pass, without decoding code points. ASCII
 * runs are skipped eight bytes at a time; any other lead byte fixes the sequence's width and the
 * range of its second byte. The first fault ends the pass, and the index reported is that of the
 * sequence's lead byte, not of the offending byte.
 */
#include "codec/utf8.h"

#include <cstring>
#include <string>

namespace snapframe::codec {
namespace {

Unexpected<CodecError> invalid_sequence(size_t length, size_t index) {
  return codec_error(CodecErrorKind::InvalidUtf8, "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
                     std::to_string(index));
}

Unexpected<CodecError> incomplete_sequence(size_t index) {
  return codec_error(CodecErrorKind::InvalidUtf8, "incomplete utf-8 byte sequence from index " + std::to_string(index));
}

bool eight_ascii_bytes(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080u) == 0;
}

}  // namespace

CodecResult<void> validate_utf8(Bytes data) {
  const uint8_t* s = data.data();
  const size_t n = data.size();
  size_t i = 0;
  while (i < n) {
    while (n - i >= 8 && eight_ascii_bytes(s + i)) i += 8;
    if (i == n) break;
    const uint8_t lead = s[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // Width of the sequence and the range its second byte may take; the
    // narrowed ranges exclude overlong forms (E0, F0), surrogates (ED) and
    // code points above U+10FFFF (F4).
    size_t width;
    uint8_t second_min = 0x80, second_max = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      width = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      width = 3;
      if (lead == 0xE0) second_min = 0xA0;
      if (lead == 0xED) second_max = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      width = 4;
      if (lead == 0xF0) second_min = 0x90;
      if (lead == 0xF4) second_max = 0x8F;
    } else {
      return invalid_sequence(1, i);
    }
    // The end is tested before the byte, so only a prefix that is good so far counts as
    // incomplete: E2 82 at the end is incomplete, while E2 28 is invalid with length 1 and F0 9F
    // 98 41 with length 3.
    for (size_t k = 1; k < width; ++k) {
      if (i + k == n) return incomplete_sequence(i);
      const uint8_t byte = s[i + k];
      const uint8_t min = k == 1 ? second_min : 0x80;
      const uint8_t max = k == 1 ? second_max : 0xBF;
      if (byte < min || byte > max) return invalid_sequence(k, i);
    }
    i += width;
  }
  return {};
}

}  // namespace snapframe::codec
