/*
 * Turns a JavaScript argument into bytes that native code can read: a string becomes owned UTF-8
 * text, a Uint8Array is viewed in place. read_input_data() accepts both, while read_uint8_array()
 * takes the array alone and reports failures with texts of its own. A view borrows memory that
 * JavaScript can still change, so refresh_view() belongs after script has run and own_bytes()
 * before work outlives the call, in that order.
 */
#include "marshal/input_data.h"

#include <string>

#include "common/copy_for_another_thread.h"
#include "marshal/js_string.h"

namespace snapframe::marshal {

const char* const kWrongDataTypeMessage = "Value is none of these types `string`, `Uint8Array`, ";

namespace {

Unexpected<AddonError> wrong_data_type() {
  return {make_error(Status::InvalidArg, kWrongDataTypeMessage)};
}

// The text variant when `value` is a string that reads; nullopt otherwise.
std::optional<InputData> read_text(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, value, &type) != napi_ok || type != napi_string) return std::nullopt;
  Result<std::string> text = read_utf8_string(env, value);
  // A string that cannot be read ends up as the wrong-data-type error, because read_input_data()
  // then finds no typed array either.
  if (!text) return std::nullopt;
  return InputData::from_text(std::move(*text));
}

bool is_typed_array(napi_env env, napi_value value) {
  bool result = false;
  return napi_is_typedarray(env, value, &result) == napi_ok && result;
}

// The visible bytes of a Uint8Array; nullopt for every other element type.
std::optional<codec::Bytes> uint8_view(napi_env env, napi_value value) {
  napi_typedarray_type type = napi_int8_array;
  size_t length = 0;
  void* data = nullptr;
  if (napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr) != napi_ok ||
      type != napi_uint8_array) {
    return std::nullopt;
  }
  // A null address gets length 0 whatever length the host reported, so the view never claims bytes
  // that cannot be read.
  return codec::Bytes(static_cast<const uint8_t*>(data), data == nullptr ? 0 : length);
}

// Gives the part before "Array" in the error text: a Float32Array yields "got Float32Array", and a
// BigInt64Array, which has no case here, "got UnknownArray". Uint8 needs no case because the
// caller has accepted it before asking.
const char* element_name(napi_typedarray_type type) {
  switch (type) {
    case napi_int8_array: return "Int8";
    case napi_uint8_clamped_array: return "Uint8Clamped";
    case napi_int16_array: return "Int16";
    case napi_uint16_array: return "Uint16";
    case napi_int32_array: return "Int32";
    case napi_uint32_array: return "Uint32";
    case napi_float32_array: return "Float32";
    case napi_float64_array: return "Float64";
    default: return "Unknown";
  }
}

}  // namespace

Result<void> InputData::refresh_view(napi_env env, napi_value value) {
  if (owns_text_) return {};
  std::optional<codec::Bytes> view = uint8_view(env, value);
  if (!view) return wrong_data_type();
  // Going through from_view() swaps an empty view for one at a valid address. After own_bytes()
  // this would point back at the array while the copy stays behind, so refresh first and copy
  // afterwards.
  view_ = from_view(*view).view_;
  return {};
}

Result<void> InputData::own_bytes() {
  // Nothing to do for text, for a second call (a copy with capacity exists already) or for an
  // empty view, which points at static storage.
  if (owns_text_ || copy_.bytes().capacity() != 0 || view_.empty()) return {};
  copy_ = WorkBuffer::take(view_.size());
  codec::ByteBuffer& copy = copy_.bytes();
  // Zero capacity means no memory was obtained; view_ has not been touched and still refers to the
  // array.
  if (copy.capacity() == 0) return unexpected(make_error(Status::GenericFailure, kInputCopyFailedText));
  copy_for_another_thread(copy.data(), view_.data(), view_.size());
  copy.set_size(view_.size());
  // Only now that the bytes are in place does bytes() switch from the array to the copy.
  view_ = codec::Bytes(copy.data(), copy.size());
  return {};
}

Result<InputData> read_input_data(napi_env env, napi_value value) {
  if (std::optional<InputData> text = read_text(env, value)) return std::move(*text);
  if (!is_typed_array(env, value)) return wrong_data_type();
  std::optional<codec::Bytes> view = uint8_view(env, value);
  if (!view) return wrong_data_type();
  return InputData::from_view(*view);
}

Result<codec::Bytes> read_uint8_array(napi_env env, napi_value value) {
  // The reference is not needed to keep the bytes (they are copied before
  // the call returns): taking one is how a value that is no object is told
  // apart, with the text callers expect.
  napi_ref ref = nullptr;
  if (napi_status status = napi_create_reference(env, value, 1, &ref); status != napi_ok) {
    return failure(status, "Failed to create reference from TypedArray");
  }
  const RetainedRef released_on_return(env, ref, RefKind::TypedArray);
  napi_typedarray_type type = napi_uint8_array;
  size_t length = 0;
  void* data = nullptr;
  if (napi_status status = napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr);
      status != napi_ok) {
    return failure(status, "Get TypedArray info failed");
  }
  if (type != napi_uint8_array) {
    return unexpected(
        make_error(Status::InvalidArg, std::string("Expected Uint8Array, got ") + element_name(type) + "Array"));
  }
  // A detached buffer has no address; the result is empty rather than an error.
  if (data == nullptr) return codec::Bytes();
  return codec::Bytes(static_cast<const uint8_t*>(data), length);
}

}  // namespace snapframe::marshal
