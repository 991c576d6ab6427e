/*
 * Reads option records from JavaScript objects field by field and checks each value before native
 * code uses it. Two families share the field readers: the EncOptions and DecOptions readers keep
 * an absent flag or level as nullopt, while the CompressOptions readers fill in the level
 * themselves. The first failing field ends the read, so later getters do not run. Property reads
 * can run script, so a view of array memory taken earlier has to be refreshed afterwards.
 */
#include "marshal/options.h"

#include <cmath>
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

// An option field's value and type; nothing when it is undefined.
struct Field {
  napi_value value = nullptr;
  napi_valuetype type = napi_undefined;
};

Result<std::optional<Field>> read_field(napi_env env, napi_value object, const char* name) {
  Field field;
  // Runs getters and proxy traps. On a primitive such as 5 the host looks the name up on the
  // wrapper object, which normally finds nothing and so counts as absent.
  if (napi_status status = napi_get_named_property(env, object, name, &field.value); status != napi_ok) {
    return failure(status, "Failed to get property");
  }
  if (napi_status status = napi_typeof(env, field.value, &field.type); status != napi_ok) {
    return failure(status, "");
  }
  // Only undefined counts as absent. A null goes on to the typed readers, which refuse it.
  if (field.type == napi_undefined) return std::optional<Field>();
  return std::optional<Field>(field);
}

Result<std::optional<bool>> read_bool_field(napi_env env, napi_value object, const char* name,
                                            const char* qualified_name) {
  Result<std::optional<Field>> field = read_field(env, object, name);
  if (!field) return unexpected(std::move(field).error());
  if (!*field) return std::optional<bool>();
  bool flag = false;
  // The host does not coerce here: 1, "true" and null all fail instead of being taken as true or
  // false.
  if (napi_status status = napi_get_value_bool(env, (*field)->value, &flag); status != napi_ok) {
    return failure(status, std::string("Failed to convert JavaScript value into a boolean on ") +
                               qualified_name);
  }
  return std::optional<bool>(flag);
}

// The longest name of a level, and then some: a longer string is none.
constexpr size_t kMaxLevelNameLength = 16;

Result<std::optional<codec::CompressLevel>> read_level_field(napi_env env, napi_value object,
                                                             const char* qualified_name) {
  Result<std::optional<Field>> field = read_field(env, object, "level");
  if (!field) return unexpected(std::move(field).error());
  if (!*field) return std::optional<codec::CompressLevel>();
  std::optional<codec::CompressLevel> level;
  if ((*field)->type == napi_string) {
    // One byte more than the limit, for the terminator. The host cuts a longer string to at most
    // 16 bytes, still longer than any level's name, so a cut string cannot pass for a valid one.
    char name[kMaxLevelNameLength + 1];
    size_t length = 0;
    if (napi_status status = napi_get_value_string_utf8(env, (*field)->value, name, sizeof name, &length);
        status != napi_ok) {
      return failure(status, "Failed to convert JavaScript value into a string");
    }
    level = codec::compress_level_from_name(std::string_view(name, length));
  }
  // Still empty for a value that is no string as well as for an unknown name, so both get the
  // message that lists the allowed names.
  if (!level) {
    return unexpected(make_error(Status::InvalidArg, std::string("Unknown compression level on ") + qualified_name +
                                                         ": expected " +
                                                         std::string(codec::kCompressLevelNames)));
  }
  return level;
}

// An object (arrays and functions included), as opposed to a primitive.
Result<bool> is_object(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (napi_status status = napi_typeof(env, value, &type); status != napi_ok) {
    return failure(status, "Failed to convert JavaScript value into an optional value");
  }
  // typeof null is reported as its own type here, not as an object, so null counts as a primitive.
  return type == napi_object || type == napi_function;
}

Result<std::optional<uint32_t>> read_threads_field(napi_env env, napi_value object, const char* qualified_name) {
  Result<std::optional<Field>> field = read_field(env, object, "threads");
  if (!field) return unexpected(std::move(field).error());
  if (!*field) return std::optional<uint32_t>();
  // Starts outside the valid range, so a value that is no number, such as "4", fails the check
  // below with the same message.
  double count = -1;
  if ((*field)->type == napi_number) {
    if (napi_status status = napi_get_value_double(env, (*field)->value, &count); status != napi_ok) {
      return failure(status, "Failed to convert JavaScript value into a number");
    }
  }
  // Written as a negated condition so that NaN, for which every comparison is false, is refused
  // too. 1024 passes; 1025, 2.5, -1 and Infinity do not. The check must come before the cast,
  // which is undefined for a double outside the range of uint32_t.
  if (!(count >= 0 && count <= kMaxThreads && std::floor(count) == count)) {
    return unexpected(make_error(Status::InvalidArg, std::string("Invalid thread count on ") + qualified_name +
                                                         ": expected an integer from 0 (one per processor) to " +
                                                         std::to_string(kMaxThreads)));
  }
  return std::optional<uint32_t>(static_cast<uint32_t>(count));
}

// The one reader of both records: `with_level` for a compressing call.
Result<CompressOptions> read_codec_options(napi_env env, napi_value value, bool with_level) {
  Result<bool> object = is_object(env, value);
  if (!object) return unexpected(std::move(object).error());
  CompressOptions options;
  // A primitive gives the defaults without any property being read: level fast and no thread
  // count.
  if (!*object) return options;
  if (with_level) {
    auto level = read_level_field(env, value, "CompressOptions.level");
    if (!level) return unexpected(std::move(level).error());
    // An absent level becomes fast here, unlike in read_enc_options(), which leaves the choice to
    // its caller.
    options.level = level->value_or(codec::CompressLevel::fast);
  }
  auto threads = read_threads_field(env, value, with_level ? "CompressOptions.threads" : "DecompressOptions.threads");
  if (!threads) return unexpected(std::move(threads).error());
  // Absent and 0 stay distinct: nullopt means the caller's default, 0 one thread per processor.
  options.threads = *threads;
  return options;
}

}  // namespace

Result<CompressOptions> read_compress_options(napi_env env, napi_value value) {
  return read_codec_options(env, value, true);
}

// Shares the record with compression, but a level field is neither read nor checked; the level
// stays at its default.
Result<CompressOptions> read_decompress_options(napi_env env, napi_value value) {
  return read_codec_options(env, value, false);
}

Result<std::optional<EncOptions>> read_enc_options(napi_env env, napi_value value) {
  Result<bool> present = options_present(env, value);
  if (!present) return unexpected(std::move(present).error());
  // No record at all is kept apart from a record whose fields are all absent, which comes back as
  // an EncOptions with empty members.
  if (!*present) return std::optional<EncOptions>();
  EncOptions options;
  auto copy = read_bool_field(env, value, "copyOutputData", "EncOptions.copyOutputData");
  if (!copy) return unexpected(std::move(copy).error());
  // Copies the optional itself, so an explicit false stays distinguishable from an absent flag.
  options.copy_output_data = *copy;
  auto level = read_level_field(env, value, "EncOptions.level");
  if (!level) return unexpected(std::move(level).error());
  options.level = *level;
  return std::optional<EncOptions>(options);
}

// Follows the same steps as read_enc_options(), with asBuffer read before copyOutputData. A level
// in the object is ignored, even an invalid one.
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
