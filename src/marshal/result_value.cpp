#include "marshal/result_value.h"

#include <algorithm>
#include <cstdlib>

#include "codec/raw_compress.h"
#include "codec/utf8.h"
#include "common/thread_owned.h"

namespace snapframe::marshal {

namespace {

constexpr const char* kSliceText = "Failed to create buffer slice from data";
// "Faild" is the text callers match; do not correct it.
constexpr const char* kCopyText = "Faild to create a buffer from copied data";
constexpr const char* kFinishText = "Failed to create napi buffer";

// Scratch kept between calls, at most: room for the worst case of a few
// megabytes of input. A larger area serves its call and is given back.
constexpr size_t kKeptScratch = 8u << 20;
ThreadOwned<codec::ByteBuffer> kept_scratch;

}  // namespace

// The hint is the start of the allocation, which may lie before the view.
void free_allocation(napi_env, void*, void* allocation) { std::free(allocation); }

namespace {

Result<napi_value> copy_bytes(napi_env env, codec::Bytes bytes, const char* failure_text) {
  static constexpr uint8_t kNoBytes = 0;  // never hand the host a null source
  const uint8_t* source = bytes.empty() ? &kNoBytes : bytes.data();
  napi_value result = nullptr;
  if (napi_status status = napi_create_buffer_copy(env, bytes.size(), source, nullptr, &result);
      status != napi_ok) {
    return failure(status, failure_text);
  }
  return result;
}

Result<napi_value> hand_over(napi_env env, codec::ByteBuffer bytes, size_t offset,
                             const char* failure_text, napi_finalize release = free_allocation) {
  const codec::Bytes view(bytes.data() + offset, bytes.size() - offset);
  if (view.size() <= kCopyResultLimit) return copy_bytes(env, view, failure_text);
  napi_value result = nullptr;
  napi_status status = napi_create_external_buffer(
      env, view.size(), const_cast<uint8_t*>(view.data()), release, bytes.data(), &result);
  if (status == napi_ok) {
    bytes.release();
    return result;
  }
  if (status == napi_no_external_buffers_allowed) return copy_bytes(env, view, failure_text);
  // A generic failure comes from the Buffer constructor, which has already
  // run (or queued) our finaliser on the memory: it is no longer ours.
  if (status == napi_generic_failure) bytes.release();
  return failure(status, failure_text);
}

}  // namespace

ResultScratch::ResultScratch(size_t size) {
  codec::ByteBuffer* kept = size <= kKeptScratch ? kept_scratch.get() : nullptr;
  codec::ByteBuffer& area = kept != nullptr ? *kept : own_;
  if (area.capacity() < size) {
    // Never smaller than a small call needs, so that small calls allocate
    // nothing once it exists.
    const size_t wanted = std::max(size, codec::max_compressed_length(kCopyResultLimit));
    if (!area.allocate(wanted)) return;
  }
  bytes_ = {area.data(), area.capacity()};
}

Result<FillableBuffer> create_buffer_to_fill(napi_env env, size_t size) {
  static uint8_t no_bytes = 0;  // a zero-length Buffer may report no data
  FillableBuffer buffer;
  void* data = nullptr;
  if (napi_status status = napi_create_buffer(env, size, &data, &buffer.value); status != napi_ok) {
    return failure(status, kSliceText);
  }
  buffer.data = data != nullptr ? static_cast<uint8_t*>(data) : &no_bytes;
  return buffer;
}

Result<napi_value> create_buffer(napi_env env, codec::ByteBuffer bytes, size_t offset, napi_finalize release) {
  return hand_over(env, std::move(bytes), offset, kSliceText, release);
}

Result<napi_value> create_buffer_copy(napi_env env, codec::ByteBuffer bytes) {
  return copy_bytes(env, codec::Bytes(bytes.data(), bytes.size()), kCopyText);
}

Result<napi_value> create_buffer_copy(napi_env env, codec::Bytes bytes) {
  return copy_bytes(env, bytes, kCopyText);
}

Result<napi_value> create_buffer_from_scratch(napi_env env, codec::Bytes bytes) {
  return copy_bytes(env, bytes, kSliceText);
}

Result<napi_value> create_finish_buffer(napi_env env, codec::ByteBuffer bytes, size_t offset) {
  if (bytes.size() == offset) {
    napi_value result = nullptr;
    if (napi_status status = napi_create_buffer(env, 0, nullptr, &result); status != napi_ok) {
      return failure(status, kFinishText);
    }
    return result;
  }
  return hand_over(env, std::move(bytes), offset, kFinishText);
}

Result<napi_value> create_result_string(napi_env env, codec::Bytes bytes) {
  if (codec::CodecResult<void> valid = codec::validate_utf8(bytes); !valid) {
    return unexpected(codec_failure(std::move(valid).error(), CodecCaller::OneShot));
  }
  napi_value result = nullptr;
  const char* text = bytes.empty() ? "" : reinterpret_cast<const char*>(bytes.data());
  if (napi_status status = napi_create_string_utf8(env, text, bytes.size(), &result);
      status != napi_ok) {
    return failure(status, "Failed to convert native bytes into a JavaScript string");
  }
  return result;
}

}  // namespace snapframe::marshal
