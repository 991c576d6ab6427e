#include "marshal/options.h"

#include <string>

namespace snapframe::marshal {

namespace {

// False when the value is undefined or null (no options at all).
Result<bool> options_present(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (napi_status status = napi_typeof(env, value, &type); status != napi_ok) {
    return failure(status, "Failed to convert JavaScript value into an optional value");
  }
  return type != napi_undefined && type != napi_null;
}

Result<std::optional<bool>> read_bool_field(napi_env env, napi_value object, const char* field,
                                            const char* qualified_name) {
  napi_value value = nullptr;
  if (napi_status status = napi_get_named_property(env, object, field, &value); status != napi_ok) {
    return failure(status, "Failed to get property");
  }
  napi_valuetype type = napi_undefined;
  if (napi_status status = napi_typeof(env, value, &type); status != napi_ok) {
    return failure(status, "");
  }
  if (type == napi_undefined) return std::optional<bool>();
  bool flag = false;
  if (napi_status status = napi_get_value_bool(env, value, &flag); status != napi_ok) {
    return failure(status, std::string("Failed to convert JavaScript value into a boolean on ") +
                               qualified_name);
  }
  return std::optional<bool>(flag);
}

}  // namespace

Result<std::optional<EncOptions>> read_enc_options(napi_env env, napi_value value) {
  Result<bool> present = options_present(env, value);
  if (!present) return unexpected(std::move(present).error());
  if (!*present) return std::optional<EncOptions>();
  EncOptions options;
  auto copy = read_bool_field(env, value, "copyOutputData", "EncOptions.copyOutputData");
  if (!copy) return unexpected(std::move(copy).error());
  options.copy_output_data = *copy;
  return std::optional<EncOptions>(options);
}

Result<std::optional<DecOptions>> read_dec_options(napi_env env, napi_value value) {
  Result<bool> present = options_present(env, value);
  if (!present) return unexpected(std::move(present).error());
  if (!*present) return std::optional<DecOptions>();
  DecOptions options;
  auto as_buffer = read_bool_field(env, value, "asBuffer", "DecOptions.asBuffer");
  if (!as_buffer) return unexpected(std::move(as_buffer).error());
  options.as_buffer = *as_buffer;
  auto copy = read_bool_field(env, value, "copyOutputData", "DecOptions.copyOutputData");
  if (!copy) return unexpected(std::move(copy).error());
  options.copy_output_data = *copy;
  return std::optional<DecOptions>(options);
}

}  // namespace snapframe::marshal
