#include "marshal/custom_gc.h"

#include <mutex>

#include "common/thread_owned.h"
#include "marshal/addon_error.h"
#include "marshal/fatal.h"
#include "marshal/js_error.h"

namespace snapframe::marshal {

namespace {

// Owned by the JavaScript thread it belongs to; retained values hold shares.
ThreadOwned<std::shared_ptr<CustomGC>> t_custom_gc;

const std::shared_ptr<CustomGC>& this_threads_handle() {
  static const std::shared_ptr<CustomGC> none;
  const std::shared_ptr<CustomGC>* found = t_custom_gc.find();
  return found != nullptr ? *found : none;
}

napi_value do_nothing(napi_env, napi_callback_info) { return nullptr; }

struct DropTexts {
  const char* unref;
  const char* remove;
};

DropTexts drop_texts(RefKind kind) {
  switch (kind) {
    case RefKind::TypedArray:
      return {"Failed to unref ArrayBuffer reference in drop",
              "Failed to delete ArrayBuffer reference in drop"};
    case RefKind::Buffer:
      return {"Failed to unref Buffer reference in drop", "Failed to delete Buffer reference in drop"};
    case RefKind::Value:
      break;
  }
  return {"Failed to unref reference in drop", "Failed to delete reference in drop"};
}

void release_here(napi_env env, napi_ref ref, RefKind kind) {
  DropTexts texts = drop_texts(kind);
  if (napi_status status = napi_reference_unref(env, ref, nullptr); status != napi_ok) {
    throw_error(env, error_from_status(status, texts.unref));
  }
  if (napi_status status = napi_delete_reference(env, ref); status != napi_ok) {
    throw_error(env, error_from_status(status, texts.remove));
  }
}

}  // namespace

void CustomGC::install(napi_env env) {
  napi_value callback = nullptr;
  if (napi_status status =
          napi_create_function(env, "custom_gc", NAPI_AUTO_LENGTH, do_nothing, nullptr, &callback);
      status != napi_ok) {
    throw_error(env,
                error_from_status(status, "Create Custom GC Function in napi_register_module_v1 failed"));
  }
  napi_value name = nullptr;
  if (napi_status status = napi_create_string_utf8(env, "CustomGC", NAPI_AUTO_LENGTH, &name);
      status != napi_ok) {
    throw_error(env, error_from_status(status, "Create async resource string in napi_register_module_v1"));
  }

  // The finaliser gets its own share, so the handle outlives whichever of
  // the slot and the retained values lets go first.
  auto finalize_share = std::make_unique<std::shared_ptr<CustomGC>>();
  napi_threadsafe_function function = nullptr;
  if (napi_status status = napi_create_threadsafe_function(
          env, callback, nullptr, name, 0, 1, finalize_share.get(), finalize, nullptr,
          release_on_js_thread, &function);
      status != napi_ok) {
    throw_error(env, error_from_status(
                         status, "Create CustomGC threadsafe function in napi_register_module_v1 failed"));
    return;
  }
  auto handle = std::make_shared<CustomGC>(function);
  *finalize_share = handle;
  finalize_share.release();  // now owned by the host until finalize()

  // Releases must never keep the event loop alive.
  if (napi_status status = napi_unref_threadsafe_function(env, function); status != napi_ok) {
    throw_error(env, error_from_status(
                         status, "Unref CustomGC threadsafe function in napi_register_module_v1 failed"));
  }
  std::shared_ptr<CustomGC>* slot = t_custom_gc.get();
  if (slot == nullptr) {
    throw_error(env, make_error(Status::GenericFailure, "Out of memory storing the CustomGC handle"));
    return;
  }
  *slot = std::move(handle);
}

const std::shared_ptr<CustomGC>& CustomGC::current() { return this_threads_handle(); }

void CustomGC::post_release(napi_ref ref) {
  // Exclusive: the host answers napi_closing once per thread count it was
  // given (one), and a call after that gets napi_invalid_arg, so the first
  // napi_closing must be recorded before any other thread calls again.
  std::unique_lock lock(lock_);
  if (closing_ || refused_) return;
  napi_status status = napi_call_threadsafe_function(function_, ref, napi_tsfn_blocking);
  if (status == napi_closing) {
    refused_ = true;  // the environment is going away; its references go with it
    return;
  }
  if (status != napi_ok) fatal_error("CustomGC::post_release", "napi_call_threadsafe_function failed");
}

bool CustomGC::finalised() const {
  std::shared_lock lock(lock_);
  return closing_;
}

void CustomGC::finalize(napi_env, void* data, void*) {
  std::unique_ptr<std::shared_ptr<CustomGC>> share(static_cast<std::shared_ptr<CustomGC>*>(data));
  CustomGC& self = **share;
  std::unique_lock lock(self.lock_);
  self.closing_ = true;
}

void CustomGC::release_on_js_thread(napi_env env, napi_value, void*, void* data) {
  // Both are null when the host drains the queue at teardown.
  if (env == nullptr || data == nullptr) return;
  auto ref = static_cast<napi_ref>(data);
  uint32_t count = 0;
  napi_status unref_status = napi_reference_unref(env, ref, &count);
  if (unref_status != napi_ok) {
    throw_error(env, error_from_status(unref_status, "Failed to unref reference in Custom GC"));
  }
  if (unref_status != napi_ok || count == 0) {
    if (napi_status status = napi_delete_reference(env, ref); status != napi_ok) {
      throw_error(env, error_from_status(status, "Failed to delete reference in Custom GC"));
    }
  }
}

void release_reference(napi_env env, napi_ref ref, const std::shared_ptr<CustomGC>& handle,
                       RefKind kind) {
  if (ref == nullptr) return;
  if (!handle) {
    release_here(env, ref, kind);
    return;
  }
  if (handle != this_threads_handle()) {
    handle->post_release(ref);
    return;
  }
  // Owning thread: the finaliser that sets the flag runs here too, so the
  // flag cannot change under us after this check.
  if (handle->finalised()) return;
  release_here(env, ref, kind);
}

}  // namespace snapframe::marshal
