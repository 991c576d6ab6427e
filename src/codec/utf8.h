#pragma once
// UTF-8 well-formedness check with the texts JavaScript sees.

#include "codec/bytes.h"
#include "codec/codec_error.h"

namespace snapframe::codec {

// Succeeds for well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF). Otherwise, with i the length of the longest valid prefix:
// "incomplete utf-8 byte sequence from index {i}" when the input ends inside
// a sequence that could still be completed, else "invalid utf-8 sequence of
// {n} bytes from index {i}" with n (1 to 3) the maximal subpart's length.
CodecResult<void> validate_utf8(Bytes data);

}  // namespace snapframe::codec
