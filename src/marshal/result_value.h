#pragma once
// Turning native output into JavaScript results: Buffers and strings.
//
// What a synchronous call returns lives in memory the engine owns, freed as
// soon as the garbage collector finds the Buffer unused: decoded straight
// into a Buffer where the size is known, or copied out of a reused area. An
// external Buffer's finaliser waits for the event loop, which a synchronous
// loop never lets turn: its results would all stay until it ends.
//
// Results that settle on the event loop (promises), where finalisers do run,
// may be handed over without a copy (create_buffer); small ones are copied
// even there: an external Buffer costs an allocation of its own, a
// finaliser and garbage-collector bookkeeping, which for a few hundred bytes
// is dearer than the copy.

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

// At least `size` bytes where a call on the JavaScript thread writes a
// result before copying it out; never returned to JavaScript. A per-thread
// area reused by every call, up to a few megabytes; beyond that the memory
// is the call's own and goes with this value, so one huge call does not pin
// it. Empty when the memory cannot be had.
class ResultScratch {
 public:
  explicit ResultScratch(size_t size);
  std::span<uint8_t> bytes() const noexcept { return bytes_; }

 private:
  codec::ByteBuffer own_;
  std::span<uint8_t> bytes_;
};

// A new Buffer of `size` bytes in engine memory, for the caller to fill
// before JavaScript sees it; `data` is never null. Fails with "Failed to
// create buffer slice from data", as the results it stands in for.
struct FillableBuffer {
  napi_value value = nullptr;
  uint8_t* data = nullptr;
};
Result<FillableBuffer> create_buffer_to_fill(napi_env env, size_t size);

// A Buffer over `bytes` from `offset` on (the front of an allocation a
// producer left unused), for results that settle on the event loop: copied
// when small, otherwise the Buffer takes the memory over (copying after all
// where the host refuses external buffers). Fails with "Failed to create
// buffer slice from data".
// `release` is the finaliser that frees the memory, given the start of the
// allocation as its hint.
void free_allocation(napi_env env, void* data, void* allocation);
Result<napi_value> create_buffer(napi_env env, codec::ByteBuffer bytes, size_t offset = 0,
                                 napi_finalize release = free_allocation);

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
