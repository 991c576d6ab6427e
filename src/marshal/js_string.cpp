#include "marshal/js_string.h"

namespace snapframe::marshal {

namespace {

// Most strings passed to the one-shot calls are short: one read into a
// buffer of this size settles them without first asking for the length.
constexpr size_t kFirstReadSize = 256;
// The longest UTF-8 sequence the host writes for one character.
constexpr size_t kMaxCharBytes = 4;

}  // namespace

Result<std::string> read_utf8_string(napi_env env, napi_value value) {
  // The host writes whole characters only, and at most size - 1 bytes. When
  // room for one more character is left over, nothing was cut off.
  std::string text(kFirstReadSize, '\0');
  size_t written = 0;
  if (napi_status status = napi_get_value_string_utf8(env, value, text.data(), text.size(), &written);
      status != napi_ok) {
    return failure(status, "Failed to read string");
  }
  if (written + kMaxCharBytes < text.size() - 1) {
    text.resize(written);
    return text;
  }
  size_t length = 0;
  if (napi_status status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
      status != napi_ok) {
    return failure(status, "Failed to read string length");
  }
  text.assign(length + 1, '\0');  // the host always writes a terminator
  if (napi_status status = napi_get_value_string_utf8(env, value, text.data(), text.size(), &written);
      status != napi_ok) {
    return failure(status, "Failed to read string");
  }
  text.resize(written);
  return text;
}

}  // namespace snapframe::marshal
