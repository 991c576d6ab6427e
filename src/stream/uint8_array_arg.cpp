/*
 * Checks a JavaScript value in three steps, reference, typed-array info and element type, so that
 * each kind of wrong value ends in its own error text. The resulting view points at the array's
 * own memory; no bytes are copied.
 */
#include "stream/uint8_array_arg.h"

#include <string>

namespace snapframe::stream {
namespace {

const char* element_name(napi_typedarray_type type) {
  // Uint8 has no case because the name is asked for only after a mismatch. A type not listed, such
  // as a BigInt64 array, is reported as "UnknownArray".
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

marshal::Result<Uint8ArrayArg> read_uint8_array(napi_env env, napi_value value) {
  napi_ref ref = nullptr;
  if (napi_status status = napi_create_reference(env, value, 1, &ref); status != napi_ok) {
    return marshal::failure(status, "Failed to create reference from TypedArray");
  }
  // Handed over before the later checks, so none of their early returns has to deal with ref
  // itself.
  Uint8ArrayArg arg{marshal::RetainedRef(env, ref, marshal::RefKind::TypedArray), {}};
  napi_typedarray_type type = napi_uint8_array;
  size_t length = 0;
  void* data = nullptr;
  // length counts elements; it can serve as a byte count below only because every type but Uint8
  // is refused first.
  if (napi_status status = napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr);
      status != napi_ok) {
    return marshal::failure(status, "Get TypedArray info failed");
  }
  if (type != napi_uint8_array) {
    return unexpected(
        marshal::make_error(marshal::Status::InvalidArg,
                            std::string("Expected Uint8Array, got ") + element_name(type) + "Array"));
  }
  // A detached buffer reports no data; it is read as empty.
  if (data != nullptr) arg.bytes = codec::Bytes(static_cast<const uint8_t*>(data), length);
  return arg;
}

}  // namespace snapframe::stream
