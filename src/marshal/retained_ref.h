#pragma once
// RetainedRef: a Node-API reference of count 1 that native code holds to a
// JavaScript value, remembering where it was made. Dropping it releases the
// reference through release_reference, so it may be dropped on any thread.

#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "host/node_api.h"
#include "marshal/custom_gc.h"

namespace snapframe::marshal {

class RetainedRef {
 public:
  RetainedRef() = default;
  // Takes over `ref` (count 1), made on this thread in `env`.
  RetainedRef(napi_env env, napi_ref ref, RefKind kind)
      : env_(env),
        ref_(ref),
        thread_(std::this_thread::get_id()),
        custom_gc_(CustomGC::current()),
        kind_(kind) {}
  RetainedRef(const RetainedRef&) = delete;
  RetainedRef& operator=(const RetainedRef&) = delete;
  RetainedRef(RetainedRef&& other) noexcept { *this = std::move(other); }
  RetainedRef& operator=(RetainedRef&& other) noexcept {
    if (this != &other) {
      reset();
      env_ = other.env_;
      ref_ = std::exchange(other.ref_, nullptr);
      thread_ = other.thread_;
      custom_gc_ = std::move(other.custom_gc_);
      kind_ = other.kind_;
    }
    return *this;
  }
  ~RetainedRef() { reset(); }

  // The value when it may be used here: same environment, same thread, the
  // thread's current CustomGC, and the reference still resolves.
  std::optional<napi_value> value_if_usable(napi_env env) const {
    if (ref_ == nullptr || env != env_ || std::this_thread::get_id() != thread_) return std::nullopt;
    if (custom_gc_ && custom_gc_ != CustomGC::current()) return std::nullopt;
    napi_value value = nullptr;
    if (napi_get_reference_value(env, ref_, &value) != napi_ok || value == nullptr) {
      return std::nullopt;
    }
    return value;
  }

  void reset() {
    if (ref_ != nullptr) release_reference(env_, std::exchange(ref_, nullptr), custom_gc_, kind_);
    custom_gc_.reset();
  }

  explicit operator bool() const noexcept { return ref_ != nullptr; }

 private:
  napi_env env_ = nullptr;
  napi_ref ref_ = nullptr;
  std::thread::id thread_;
  std::shared_ptr<CustomGC> custom_gc_;
  RefKind kind_ = RefKind::Value;
};

}  // namespace snapframe::marshal
