/*
 * Carries errors across the JavaScript boundary in both directions. Inbound, error_from_js() keeps
 * a reference to the caught value and records its text and its chain of causes. Outbound, the
 * throwing and rejecting functions prefer that remembered value and otherwise build a new Error
 * from status, reason and cause. Building is best effort except in error_to_js_checked(), and an
 * exception that is already pending takes precedence in throw_error().
 */
#include "marshal/js_error.h"

#include <string>

#include "marshal/fatal.h"
#include "marshal/js_string.h"

namespace snapframe::marshal {

namespace {

// Cause chains are followed this deep; a cycle or a getter that invents a new
// cause every time would otherwise recurse without end.
constexpr int kMaxCauseDepth = 32;

// Gives back the remembered value whatever its type. Rejections and causes use it directly, since
// JavaScript allows any value there; thrown_error_object() adds the test for a real Error.
std::optional<napi_value> usable_thrown_value(napi_env env, const AddonError& error) {
  if (!error.thrown_value) return std::nullopt;
  return error.thrown_value->value_if_usable(env);
}

std::optional<napi_value> thrown_error_object(napi_env env, const AddonError& error) {
  std::optional<napi_value> value = usable_thrown_value(env, error);
  if (!value) return std::nullopt;
  bool is_error = false;
  if (napi_is_error(env, *value, &is_error) != napi_ok || !is_error) return std::nullopt;
  return value;
}

// The statuses are ignored on purpose: if a step fails, its handle stays null, the steps after it
// fail too, and the result is null.
napi_value make_plain_error(napi_env env, const AddonError& error) {
  std::string_view code = status_name(error.status);
  napi_value code_value = nullptr;
  napi_value message_value = nullptr;
  napi_value result = nullptr;
  napi_create_string_utf8(env, code.data(), code.size(), &code_value);
  napi_create_string_utf8(env, error.reason.data(), error.reason.size(), &message_value);
  napi_create_error(env, code_value, message_value, &result);
  return result;
}

// Clears an exception that a step of ours left pending, so that it cannot
// hide the value being converted.
void clear_pending_exception(napi_env env) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value ignored = nullptr;
    napi_get_and_clear_last_exception(env, &ignored);
  }
}

// Coercion can run a script's own toString(). Any failure gives an empty string, so that
// describing an error never becomes an error itself.
std::string string_form(napi_env env, napi_value value) {
  napi_value text = nullptr;
  if (napi_coerce_to_string(env, value, &text) != napi_ok) {
    clear_pending_exception(env);  // a throwing toString(), or a Symbol
    return {};
  }
  Result<std::string> read = read_utf8_string(env, text);
  return read ? std::move(*read) : std::string();
}

// Declared ahead because it and cause_of() call each other, one level deeper each time.
AddonError error_from_js_at(napi_env env, napi_value value, int depth);

std::unique_ptr<AddonError> cause_of(napi_env env, napi_value value, int depth) {
  // The value given to error_from_js() has depth 0 and its first cause depth 1, so a
  // self-referencing error ends after 32 nested causes, the last of which has none.
  if (depth >= kMaxCauseDepth) return nullptr;
  napi_valuetype type = napi_undefined;
  // Primitives and functions are not asked for a cause.
  if (napi_typeof(env, value, &type) != napi_ok || type != napi_object) return nullptr;
  napi_value cause = nullptr;
  napi_status status = napi_get_named_property(env, value, "cause", &cause);
  if (status == napi_pending_exception) {
    // A throwing getter: what it threw is the cause.
    if (napi_get_and_clear_last_exception(env, &cause) != napi_ok) return nullptr;
  } else if (status != napi_ok) {
    return nullptr;
  } else {
    napi_valuetype cause_type = napi_undefined;
    // A missing property reads as undefined, so undefined and null both mean that there is no
    // cause.
    if (napi_typeof(env, cause, &cause_type) != napi_ok || cause_type == napi_undefined ||
        cause_type == napi_null) {
      return nullptr;
    }
  }
  return std::make_unique<AddonError>(error_from_js_at(env, cause, depth + 1));
}

AddonError error_from_js_at(napi_env env, napi_value value, int depth) {
  napi_ref ref = nullptr;
  // When the host refuses a reference to the value, the result describes that failure alone,
  // without the value's text or cause.
  if (napi_status status = napi_create_reference(env, value, 1, &ref); status != napi_ok) {
    return error_from_status(status, "Create Error reference failed");
  }
  AddonError error = make_error(Status::GenericFailure, string_form(env, value));
  error.thrown_value.emplace(env, ref, RefKind::Value);
  error.cause = cause_of(env, value, depth);
  return error;
}

}  // namespace

napi_value error_to_js(napi_env env, AddonError error) {
  // The original Error goes back as the same object, so its identity, stack and own properties
  // survive, and the native status and cause are not applied to it.
  if (std::optional<napi_value> thrown = thrown_error_object(env, error)) return *thrown;
  napi_value result = make_plain_error(env, error);
  if (error.cause) {
    std::optional<napi_value> cause_value = usable_thrown_value(env, *error.cause);
    // A remembered cause is attached as it is, even if it is no Error. Otherwise the nested error
    // is converted by recursion, which ends where the chain of causes does.
    napi_value cause = cause_value ? *cause_value : error_to_js(env, std::move(*error.cause));
    napi_set_named_property(env, result, "cause", cause);
  }
  return result;
}

Result<napi_value> error_to_js_checked(napi_env env, AddonError error) {
  if (std::optional<napi_value> thrown = thrown_error_object(env, error)) return *thrown;
  std::string_view code = status_name(error.status);
  napi_value code_value = nullptr;
  napi_value message_value = nullptr;
  napi_value result = nullptr;
  if (napi_status status = napi_create_string_utf8(env, code.data(), code.size(), &code_value);
      status != napi_ok) {
    // The empty reason leaves the wording to throw_reaction_error(), which puts its default
    // message in place of an empty one.
    return failure(status, "");
  }
  if (napi_status status =
          napi_create_string_utf8(env, error.reason.data(), error.reason.size(), &message_value);
      status != napi_ok) {
    return failure(status, "");
  }
  if (napi_status status = napi_create_error(env, code_value, message_value, &result);
      status != napi_ok) {
    return failure(status, "");
  }
  return result;
}

void throw_error(napi_env env, AddonError error) {
  bool pending = false;
  // Without this answer it is unknown whether throwing would collide with a pending exception, so
  // the process ends.
  if (napi_is_exception_pending(env, &pending) != napi_ok) {
    fatal_error("throw_error", "napi_is_exception_pending failed");
  }
  if (pending) {
    // The error only reports the exception that is already pending; leaving that in place lets
    // JavaScript see it unchanged.
    if (error.status == Status::PendingException) return;
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) {
      fatal_error("throw_error", "napi_get_and_clear_last_exception failed");
    }
    // The earlier exception is taken and thrown again, and the native error is dropped.
    napi_throw(env, exception);
    return;
  }
  napi_throw(env, error_to_js(env, std::move(error)));
}

napi_value value_or_throw(napi_env env, Result<napi_value> result) {
  if (result) return *result;
  throw_error(env, std::move(result).error());
  return nullptr;
}

void throw_reaction_error(napi_env env, AddonError error, std::string_view default_message) {
  std::string_view code = status_name(error.status);
  // The view may point into the error's own reason, so the error must stay alive and unmoved until
  // the message string is created.
  std::string_view message = error.reason.empty() ? default_message : std::string_view(error.reason);
  napi_value code_value = nullptr;
  napi_value message_value = nullptr;
  napi_value result = nullptr;
  napi_create_string_latin1(env, code.data(), code.size(), &code_value);
  napi_create_string_utf8(env, message.data(), message.size(), &message_value);
  napi_create_error(env, code_value, message_value, &result);
  napi_throw(env, result);
}

napi_status reject_with_error(napi_env env, napi_deferred deferred, AddonError error) {
  // Looked up before the error is moved into error_to_js(). Unlike a throw, a rejection passes on
  // a remembered value that is no Error, such as a plain object.
  std::optional<napi_value> thrown = usable_thrown_value(env, error);
  napi_value reason = thrown ? *thrown : error_to_js(env, std::move(error));
  return napi_reject_deferred(env, deferred, reason);
}

AddonError error_from_js(napi_env env, napi_value value) { return error_from_js_at(env, value, 0); }

}  // namespace snapframe::marshal
