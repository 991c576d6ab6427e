#pragma once
// Attaching native state to the instances of Compressor and Decompressor,
// and finding it again. napi_unwrap alone returns whatever native state an
// object carries, so each class also tags its instances and every method
// checks the tag before it unwraps.

#include <memory>
#include <string>

#include "host/node_api.h"
#include "marshal/addon_error.h"

namespace snapframe::framed {

inline constexpr napi_type_tag kCompressorTag = {0x8c1f5e0a6b3d4a27, 0x9e2b7c41d0f3a865};
inline constexpr napi_type_tag kDecompressorTag = {0x3a6d9f12c4e87b50, 0xb15c0e7a29d4f63e};

inline constexpr const char* kWrapFailedText = "Failed to initialize class `constructor`";

// A constructor called without `new` would attach its state to whatever
// `this` is (the global object, say); refuse it as a class would.
inline marshal::Result<void> require_new(napi_env env, napi_callback_info info, const char* class_name) {
  napi_value new_target = nullptr;
  if (napi_status status = napi_get_new_target(env, info, &new_target); status != napi_ok) {
    return marshal::failure(status, kWrapFailedText);
  }
  if (new_target == nullptr) {
    return unexpected(marshal::make_error(
        marshal::Status::InvalidArg,
        std::string("Class constructor ") + class_name + " cannot be invoked without 'new'"));
  }
  return {};
}

// Tags `object` and hands `native` over to it; the object's finaliser
// destroys it. On failure `native` is destroyed at once.
template <class T>
marshal::Result<void> wrap_tagged(napi_env env, napi_value object, const napi_type_tag& tag,
                                  std::unique_ptr<T> native) {
  auto finalize = [](napi_env, void* data, void*) { std::unique_ptr<T> dropped(static_cast<T*>(data)); };
  if (napi_status status = napi_wrap(env, object, native.get(), finalize, nullptr, nullptr);
      status != napi_ok) {
    return marshal::failure(status, kWrapFailedText);
  }
  native.release();  // owned by the object from here on
  if (napi_status status = napi_type_tag_object(env, object, &tag); status != napi_ok) {
    return marshal::failure(status, kWrapFailedText);
  }
  return {};
}

// The native state of `object` when it carries `tag`; otherwise the error
// with `unwrap_text` (InvalidArg for a foreign or untagged object).
template <class T>
marshal::Result<T*> unwrap_tagged(napi_env env, napi_value object, const napi_type_tag& tag,
                                  const char* unwrap_text) {
  bool tagged = false;
  if (napi_status status = napi_check_object_type_tag(env, object, &tag, &tagged); status != napi_ok) {
    return marshal::failure(status, unwrap_text);
  }
  if (!tagged) return unexpected(marshal::make_error(marshal::Status::InvalidArg, unwrap_text));
  void* native = nullptr;
  if (napi_status status = napi_unwrap(env, object, &native); status != napi_ok) {
    return marshal::failure(status, unwrap_text);
  }
  return static_cast<T*>(native);
}

// What an instance carries: its active state, or nothing once finish() has
// moved the state into its background work.
template <class State>
struct Instance {
  std::unique_ptr<State> state;
};

// The class-specific parts of the method checks.
struct ClassTexts {
  const napi_type_tag& tag;
  const char* unwrap;    // `this` is not an instance of the class
  const char* finished;  // the instance has been finished
};

// The slot holding the active state of `self`: the unwrap error for a
// foreign `this`, InvalidArg with the finished text once finish() has run.
// finish() moves the state out of the slot; the other methods use it.
template <class State>
marshal::Result<std::unique_ptr<State>*> active_state(napi_env env, napi_value self,
                                                      const ClassTexts& texts) {
  marshal::Result<Instance<State>*> instance =
      unwrap_tagged<Instance<State>>(env, self, texts.tag, texts.unwrap);
  if (!instance) return unexpected(std::move(instance.error()));
  if (!(*instance)->state) {
    return unexpected(marshal::make_error(marshal::Status::InvalidArg, texts.finished));
  }
  return &(*instance)->state;
}

}  // namespace snapframe::framed
