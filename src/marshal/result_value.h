#pragma once
// Turning native output into JavaScript results: Buffers and strings.
//
// Small results are copied into a fresh Buffer: an external Buffer costs an
// allocation of its own, a finaliser and garbage-collector bookkeeping, which
// for a few hundred bytes is dearer than the copy. Larger results are handed
// over without a copy and freed by the Buffer's finaliser.

#include <cstddef>
#include <span>

#include "codec/byte_buffer.h"
#include "codec/bytes.h"
#include "host/node_api.h"
#include "marshal/addon_error.h"

namespace snapframe::marshal {

#ifndef SNAPFRAME_COPY_RESULT_LIMIT
#define SNAPFRAME_COPY_RESULT_LIMIT 4096
#endif
// Results of at most this many bytes are copied (measured: bench/node).
inline constexpr size_t kCopyResultLimit = SNAPFRAME_COPY_RESULT_LIMIT;

// A per-thread area of at least kCopyResultLimit bytes (more, so that the
// worst case of compressing kCopyResultLimit bytes fits) where a one-shot
// call on the JavaScript thread writes a small result before copying it out.
// Reused by every call on the thread; never returned to JavaScript.
std::span<uint8_t> result_scratch();

// A Buffer over `bytes` from `offset` on (the front of an allocation a
// producer left unused): copied when small, otherwise the Buffer takes the
// memory over (copying after all where the host refuses external buffers).
// Fails with "Failed to create buffer slice from data".
Result<napi_value> create_buffer(napi_env env, codec::ByteBuffer bytes, size_t offset = 0);

// A Buffer holding a copy of `bytes`; the native memory is freed either way.
// Fails with "Faild to create a buffer from copied data".
Result<napi_value> create_buffer_copy(napi_env env, codec::ByteBuffer bytes);
Result<napi_value> create_buffer_copy(napi_env env, codec::Bytes bytes);

// A copy of bytes that live in result_scratch() (or any short-lived area),
// reported with create_buffer's text since it stands in for it.
Result<napi_value> create_buffer_from_scratch(napi_env env, codec::Bytes bytes);

// The Buffer a finish() resolves with: empty output becomes a zero-length
// Buffer, otherwise as create_buffer. Fails with "Failed to create napi buffer".
Result<napi_value> create_finish_buffer(napi_env env, codec::ByteBuffer bytes, size_t offset = 0);

// A string of the bytes after checking them as UTF-8; invalid bytes fail with
// GenericFailure and the UTF-8 texts of the codec.
Result<napi_value> create_result_string(napi_env env, codec::Bytes bytes);

}  // namespace snapframe::marshal
