#pragma once
// CustomGC: the per-environment path by which a reference dropped on some
// other thread is released on its own JavaScript thread. One thread-safe
// function per environment; a release after the environment's teardown is a
// no-op, because the references died with it.

#include <memory>
#include <shared_mutex>

#include "host/node_api.h"

namespace snapframe::marshal {

// What a reference points at; only picks the texts of a failed release.
enum class RefKind { TypedArray, Buffer, Value };

class CustomGC {
 public:
  // Creates `env`'s thread-safe function (unreferenced, unlimited queue) and
  // stores the handle in this thread's slot, replacing the earlier one. Each
  // failed step is thrown with its fixed text; initialisation goes on.
  static void install(napi_env env);

  // This thread's handle: null off a JavaScript thread, or when creating
  // the thread-safe function failed.
  static const std::shared_ptr<CustomGC>& current();

  // Queues `ref` for unref and delete on the owning thread. Never waits.
  // Does nothing once the environment is going away (the host has refused
  // a call, or finalised the function).
  void post_release(napi_ref ref);

  // True once the host has finalised the function (environment gone).
  bool finalised() const;

  explicit CustomGC(napi_threadsafe_function function) : function_(function) {}

 private:
  static void finalize(napi_env env, void* data, void* hint);
  static void release_on_js_thread(napi_env env, napi_value callback, void* context,
                                   void* data);

  napi_threadsafe_function function_;
  mutable std::shared_mutex lock_;
  bool closing_ = false;  // guarded by lock_; set by the finaliser
  bool refused_ = false;  // guarded by lock_; the host has answered napi_closing
};

// Releases a reference of count 1 from any thread: directly when called on
// its JavaScript thread (or without a handle, which means the caller is on
// it), otherwise through `handle`. Failed direct releases are thrown.
void release_reference(napi_env env, napi_ref ref, const std::shared_ptr<CustomGC>& handle,
                       RefKind kind);

}  // namespace snapframe::marshal
