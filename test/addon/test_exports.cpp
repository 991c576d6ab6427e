/*
 * Lets script drive two things from inside the addon: dropping a held reference on a chosen
 * thread, and running a task on the shared runtime. A value passed to retain is wrapped in a
 * reference and parked in a process-wide registry, and script gets only a number for it. release
 * takes the reference out by that number and drops it, so retain has to come first. Registration
 * hangs these functions, and the copy limit as a plain number, on one object under the module's
 * exports.
 */
#include "test_exports.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "marshal/call_args.h"
#include "marshal/js_error.h"
#include "marshal/result_value.h"
#include "marshal/retained_ref.h"
#include "runtime/runtime.h"

namespace snapframe {

namespace {

// References retained by one thread for another to drop, by id.
class RetainedRegistry {
 public:
  // Ids start at 1, because the counter is raised before it is used, so 0 is unknown unless the
  // counter wraps.
  uint32_t add(marshal::RetainedRef ref) {
    std::lock_guard lock(mutex_);
    uint32_t id = ++last_id_;
    refs_.emplace(id, std::move(ref));
    return id;
  }
  // Moves the reference out and erases its entry under the lock, so an id can be taken once. The
  // caller then drops the reference after the lock is released.
  std::optional<marshal::RetainedRef> take(uint32_t id) {
    std::lock_guard lock(mutex_);
    auto found = refs_.find(id);
    if (found == refs_.end()) return std::nullopt;
    marshal::RetainedRef ref = std::move(found->second);
    refs_.erase(found);
    return ref;
  }

 private:
  std::mutex mutex_;
  uint32_t last_id_ = 0;
  std::map<uint32_t, marshal::RetainedRef> refs_;
};

// Built on first use, which C++ makes thread-safe, and shared by every environment in the process.
RetainedRegistry& registry() {
  static RetainedRegistry instance;
  return instance;
}

marshal::Result<uint32_t> read_id(napi_env env, napi_value value) {
  uint32_t id = 0;
  if (napi_status status = napi_get_value_uint32(env, value, &id); status != napi_ok) {
    return marshal::failure(status, "id expected");
  }
  return id;
}

marshal::Result<napi_value> make_bool(napi_env env, bool flag) {
  napi_value result = nullptr;
  if (napi_status status = napi_get_boolean(env, flag, &result); status != napi_ok) {
    return marshal::failure(status, "napi_get_boolean failed");
  }
  return result;
}

// retain(value) -> id: a reference of count 1 made on this thread.
napi_value retain(napi_env env, napi_callback_info info) {
  marshal::Result<marshal::CallArgs<1>> args = marshal::read_call_args<1>(env, info);
  if (!args) return marshal::value_or_throw(env, unexpected(std::move(args).error()));
  napi_ref ref = nullptr;
  if (napi_status status = napi_create_reference(env, args->argv[0], 1, &ref); status != napi_ok) {
    return marshal::value_or_throw(env, marshal::failure(status, "napi_create_reference failed"));
  }
  napi_value id = nullptr;
  // From here the registry owns the reference, and it stays alive until release takes it.
  napi_create_uint32(env, registry().add(marshal::RetainedRef(env, ref, marshal::RefKind::Value)), &id);
  return id;
}

// release(id, onNativeThread) -> whether the id was known. Drops the
// reference on the calling thread, or on a fresh native thread.
napi_value release(napi_env env, napi_callback_info info) {
  marshal::Result<marshal::CallArgs<2>> args = marshal::read_call_args<2>(env, info);
  if (!args) return marshal::value_or_throw(env, unexpected(std::move(args).error()));
  marshal::Result<uint32_t> id = read_id(env, args->argv[0]);
  if (!id) return marshal::value_or_throw(env, unexpected(std::move(id).error()));
  // Stays false when the argument is not a boolean, so the drop then happens on the calling
  // thread.
  bool on_native_thread = false;
  napi_get_value_bool(env, args->argv[1], &on_native_thread);
  std::optional<marshal::RetainedRef> ref = registry().take(*id);
  if (!ref) return marshal::value_or_throw(env, make_bool(env, false));
  if (on_native_thread) {
    // The join makes the drop complete before script continues, so a test can look for its effects
    // straight after the call.
    std::thread([dropped = std::move(*ref)]() mutable { dropped.reset(); }).join();
  } else {
    ref->reset();
  }
  return marshal::value_or_throw(env, make_bool(env, true));
}

// runtimeRunsTask() -> whether a no-op task spawned on the process-wide
// runtime ran within a few seconds (false when there is no runtime).
napi_value runtime_runs_task(napi_env env, napi_callback_info) {
  if (!runtime::runtime_exists()) return marshal::value_or_throw(env, make_bool(env, false));
  // Shared with the task, which may still run after the wait below has given up and this frame is
  // gone.
  auto ran = std::make_shared<std::promise<void>>();
  std::future<void> done = ran->get_future();
  runtime::spawn([ran] { ran->set_value(); });
  // Blocks the calling thread, so the task can pass only if it runs on another one.
  bool in_time = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  return marshal::value_or_throw(env, make_bool(env, in_time));
}

}  // namespace

void register_test_exports(napi_env env, napi_value exports) {
  napi_value limit = nullptr;
  napi_create_uint32(env, static_cast<uint32_t>(marshal::kCopyResultLimit), &limit);
  const napi_property_descriptor helpers[] = {
      {"retain", nullptr, retain, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"release", nullptr, release, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"runtimeRunsTask", nullptr, runtime_runs_task, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"copyResultLimit", nullptr, nullptr, nullptr, nullptr, limit, napi_enumerable, nullptr},
  };
  napi_value testing = nullptr;
  if (napi_create_object(env, &testing) != napi_ok ||
      napi_define_properties(env, testing, std::size(helpers), helpers) != napi_ok) {
    return;
  }
  // napi_default leaves the property non-enumerable, so listing the exports does not show it,
  // while the helpers inside are enumerable.
  const napi_property_descriptor hidden[] = {
      {"_testing", nullptr, nullptr, nullptr, nullptr, testing, napi_default, nullptr},
  };
  napi_define_properties(env, exports, 1, hidden);
}

}  // namespace snapframe
