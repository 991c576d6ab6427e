#pragma once
// The JavaScript boundary of AddonError: making Error objects, throwing,
// rejecting, and turning a JavaScript exception back into an AddonError.

#include <string_view>

#include "host/node_api.h"
#include "marshal/addon_error.h"

namespace snapframe::marshal {

// An Error with `message` = reason, `code` = status name and `cause` from the
// nested error; or the very value the error was made from, when that is an
// Error usable on this thread. Best effort: failed steps are ignored.
napi_value error_to_js(napi_env env, AddonError error);

// error_to_js without the cause, every step checked: the first failed step
// comes back as an error with its status and an empty reason.
Result<napi_value> error_to_js_checked(napi_env env, AddonError error);

// Throws `error`, unless a JavaScript exception is already pending: that one
// always wins (and is kept as is when the error says PendingException).
void throw_error(napi_env env, AddonError error);

// What a native callback returns: the value, or (after throwing the error)
// nullptr, which JavaScript sees as undefined.
napi_value value_or_throw(napi_env env, Result<napi_value> result);

// The throw used inside promise reaction callbacks: no pending check, no
// thrown value or cause; an empty reason is replaced by `default_message`.
void throw_reaction_error(napi_env env, AddonError error, std::string_view default_message);

// Rejects `deferred` with the error's thrown value (if usable here) or with
// error_to_js. The status of napi_reject_deferred is for the caller to report.
napi_status reject_with_error(napi_env env, napi_deferred deferred, AddonError error);

// An error that remembers the JavaScript value `value` (thrown_value): its
// reason is the value's string form, its cause the value's `cause` property,
// followed to a bounded depth so that cycles and deep chains end.
AddonError error_from_js(napi_env env, napi_value value);

}  // namespace snapframe::marshal
