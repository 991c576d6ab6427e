#pragma once
// How an exported call reports back. The module is single-threaded and
// JavaScript reads the outcome straight after the call, so one record
// serves every call: the bytes produced (in memory the call owns, valid
// until the next call) or the codec failure's kind and text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/bytes.h"
#include "codec/codec_error.h"

namespace snapframe::wasm {

// Laid out as five 32-bit words that JavaScript reads at sf_result().
struct CallResult {
  uint32_t data = 0;
  uint32_t size = 0;
  uint32_t error_kind = 0;  // a CodecErrorKind, meaningful after a failure
  uint32_t text = 0;
  uint32_t text_size = 0;
};

// What each export returns: 0, or 1 for a failure described in the record.
inline constexpr int32_t kCallOk = 0;
inline constexpr int32_t kCallFailed = 1;

int32_t succeed(codec::Bytes output);
int32_t fail(codec::CodecError error);

}  // namespace snapframe::wasm

// The export attribute for functions JavaScript calls by name.
#if defined(__wasm__)
#define SF_EXPORT(name) extern "C" __attribute__((export_name(#name), visibility("default")))
#else
#define SF_EXPORT(name) extern "C"
#endif
