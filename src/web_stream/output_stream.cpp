#include "web_stream/output_stream.h"

#include <memory>
#include <mutex>
#include <utility>

#include "marshal/js_error.h"
#include "marshal/result_value.h"
#include "marshal/retained_ref.h"
#include "marshal/status.h"
#include "runtime/block_cache.h"
#include "runtime/free_off_thread.h"
#include "runtime/runtime.h"
#include "web_stream/pipeline/output_queue.h"

namespace snapframe::web_stream {
namespace {

// What pull and cancel share: the queue, and whose failures it carries.
struct OutputState {
  std::shared_ptr<OutputQueue> queue;
  marshal::CodecCaller caller;
  // Pulls waiting on the runtime; JavaScript thread only. While there are
  // none, a pull may take a waiting item at once without losing the order.
  size_t pulls_in_flight = 0;
};
using StateShare = std::shared_ptr<OutputState>;

// The one place a pipeline failure gets its status: a codec failure by its
// kind, a source failure by its own status, except that a decompression
// reports every failure as bad input.
marshal::AddonError to_addon_error(PipelineError error, marshal::CodecCaller caller) {
  if (error.codec_kind) return marshal::codec_failure({*error.codec_kind, std::move(error.reason)}, caller);
  const marshal::Status status = caller == marshal::CodecCaller::UncompressStream
                                     ? marshal::Status::InvalidArg
                                     : static_cast<marshal::Status>(error.source_status);
  return marshal::make_error(status, std::move(error.reason));
}

// The thread-safe function that settles one pull, and whether it may still
// be called: not once the host has finalised it or the environment's
// clean-up has aborted it.
struct SettleTarget {
  std::mutex mutex;
  napi_threadsafe_function function = nullptr;
  bool present = true;
  bool hook_registered = false;
};

struct PullRequest {
  StateShare state;
  marshal::RetainedRef controller;
  napi_deferred deferred = nullptr;
  std::shared_ptr<SettleTarget> target;
  OutputQueue::Taken item;
};

// ---- settling, on the JavaScript thread

marshal::Result<napi_value> undefined_value(napi_env env, const char* text) {
  napi_value undefined = nullptr;
  if (napi_status status = napi_get_undefined(env, &undefined); status != napi_ok) {
    return marshal::failure(status, text);
  }
  return undefined;
}

// The controller and the two functions a pull calls on it.
struct Controller {
  napi_value self;
  napi_value enqueue;
  napi_value close;
};

marshal::Result<Controller> controller_of(napi_env env, napi_value controller) {
  Controller found{controller, nullptr, nullptr};
  if (napi_status status = napi_get_named_property(env, controller, "enqueue", &found.enqueue);
      status != napi_ok) {
    return marshal::failure(status, "Get enqueue of the ReadableStream controller failed");
  }
  if (napi_status status = napi_get_named_property(env, controller, "close", &found.close);
      status != napi_ok) {
    return marshal::failure(status, "Get close of the ReadableStream controller failed");
  }
  return found;
}

// Calls a controller function; what it throws becomes the pull's rejection.
marshal::Result<void> call_controller(napi_env env, napi_value self, napi_value callee, size_t argc,
                                      napi_value arg) {
  napi_value ignored = nullptr;
  napi_status status = napi_call_function(env, self, callee, argc, &arg, &ignored);
  if (status == napi_pending_exception) {
    napi_value thrown = nullptr;
    if (napi_get_and_clear_last_exception(env, &thrown) == napi_ok) {
      return unexpected(marshal::error_from_js(env, thrown));
    }
  }
  if (status != napi_ok) return marshal::failure(status, "Call Function failed");
  return {};
}

// A stream's output Buffers are large and many, and the garbage collector
// frees them in bursts on the JavaScript thread: their memory goes back on
// the compute pool.
void release_output(napi_env, void*, void* allocation) { runtime::free_off_thread(allocation); }

// A whole block of the decoders' cache goes back there for the next group.
void release_cached_output(napi_env, void*, void* allocation) { runtime::give_back_cached_block(allocation); }

// Enqueues the item, closes the stream at the end, or fails with the
// pipeline's failure. Nothing reaches a cancelled stream but a failure.
marshal::Result<void> deliver(napi_env env, OutputState& state, OutputQueue::Taken item,
                              Controller controller) {
  if (item && std::holds_alternative<PipelineError>(*item)) {
    return unexpected(to_addon_error(std::get<PipelineError>(std::move(*item)), state.caller));
  }
  if (state.queue->cancelled()) return {};
  if (!item) {
    if (auto closed = call_controller(env, controller.self, controller.close, 0, nullptr); !closed) return closed;
    state.queue->drop_receiver();  // closed for good
    return {};
  }
  codec::ByteBuffer bytes = std::get<codec::ByteBuffer>(std::move(*item));
  const bool cached = bytes.capacity() == runtime::kCachedBlockSize;
  marshal::Result<napi_value> buffer =
      marshal::create_buffer(env, std::move(bytes), 0, cached ? release_cached_output : release_output);
  if (!buffer) return unexpected(std::move(buffer).error());
  return call_controller(env, controller.self, controller.enqueue, 1, *buffer);
}

marshal::Result<Controller> referenced_controller(napi_env env, const PullRequest& request) {
  std::optional<napi_value> controller = request.controller.value_if_usable(env);
  if (!controller) return marshal::failure(napi_generic_failure, "Get reference value failed");
  return controller_of(env, *controller);
}

void settle_pull(napi_env env, napi_value, void*, void* data) {
  std::unique_ptr<PullRequest> request(static_cast<PullRequest*>(data));
  // No environment: the host drops the queued call at teardown.
  if (env == nullptr || !request) return;

  --request->state->pulls_in_flight;
  marshal::Result<Controller> controller = referenced_controller(env, *request);
  marshal::Result<void> outcome = controller
                                      ? deliver(env, *request->state, std::move(request->item), *controller)
                                      : marshal::Result<void>(unexpected(std::move(controller).error()));
  request->controller.reset();

  if (napi_status status = napi_release_threadsafe_function(request->target->function, napi_tsfn_release);
      status != napi_ok && outcome) {
    outcome = marshal::failure(status, "Release the threadsafe function of ReadableStream pull failed");
  }
  if (outcome) {
    marshal::Result<napi_value> undefined = undefined_value(env, "Failed to create napi undefined value");
    if (undefined && napi_resolve_deferred(env, request->deferred, *undefined) == napi_ok) return;
    outcome = undefined ? marshal::failure(napi_generic_failure, "Resolve deferred value failed")
                        : unexpected(std::move(undefined).error());
  }
  marshal::reject_with_error(env, request->deferred, std::move(outcome).error());
}

// ---- the settling function's life

// The environment is going away with this pull still open.
void abort_settle_target(void* arg) {
  auto* target = static_cast<SettleTarget*>(arg);
  napi_threadsafe_function function = nullptr;
  {
    std::lock_guard lock(target->mutex);
    target->hook_registered = false;
    if (target->present) function = target->function;
    target->present = false;
  }
  if (function != nullptr) napi_release_threadsafe_function(function, napi_tsfn_abort);
}

void finalize_settle_target(napi_env env, void* data, void*) {
  std::unique_ptr<std::shared_ptr<SettleTarget>> share(static_cast<std::shared_ptr<SettleTarget>*>(data));
  SettleTarget& target = **share;
  bool remove_hook = false;
  {
    std::lock_guard lock(target.mutex);
    target.present = false;
    remove_hook = std::exchange(target.hook_registered, false);
  }
  if (remove_hook && env != nullptr) napi_remove_env_cleanup_hook(env, abort_settle_target, &target);
}

// On the thread that brought the item (the codec body, mostly; a runtime
// thread, or the JavaScript thread for a cancel): it goes to the JavaScript
// thread, or is dropped when the settling function is gone.
void send_to_settle(std::unique_ptr<PullRequest> request) {
  std::shared_ptr<SettleTarget> target = request->target;
  std::lock_guard lock(target->mutex);
  if (!target->present) return;
  // Unbounded queue: a blocking call never waits.
  if (napi_call_threadsafe_function(target->function, request.get(), napi_tsfn_blocking) == napi_ok) {
    request.release();
  }
}

// ---- pull and cancel

marshal::Result<marshal::RetainedRef> referenced(napi_env env, napi_value value) {
  napi_ref ref = nullptr;
  if (napi_status status = napi_create_reference(env, value, 1, &ref); status != napi_ok) {
    return marshal::failure(status, "Create reference failed");
  }
  return marshal::RetainedRef(env, ref, marshal::RefKind::Value);
}

// A promise already settled by `outcome`, for a pull that took its item at once.
marshal::Result<napi_value> settled_at_once(napi_env env, marshal::Result<void> outcome) {
  if (outcome) return undefined_value(env, "Failed to create napi undefined value");
  napi_deferred deferred = nullptr;
  napi_value promise = nullptr;
  if (napi_status status = napi_create_promise(env, &deferred, &promise); status != napi_ok) {
    return marshal::failure(status, "Create the promise of ReadableStream pull failed");
  }
  marshal::reject_with_error(env, deferred, std::move(outcome).error());
  return promise;
}

// A promise and the thread-safe function that will settle it.
marshal::Result<napi_value> prepare_settlement(napi_env env, PullRequest& request) {
  napi_value promise = nullptr;
  if (napi_status status = napi_create_promise(env, &request.deferred, &promise); status != napi_ok) {
    return marshal::failure(status, "Create the promise of ReadableStream pull failed");
  }
  napi_value name = nullptr;
  if (napi_status status = napi_create_string_utf8(env, "napi_resolve_deferred", NAPI_AUTO_LENGTH, &name);
      status != napi_ok) {
    return marshal::failure(status, "Create the resource name of ReadableStream pull failed");
  }
  auto target = std::make_shared<SettleTarget>();
  auto finalize_share = std::make_unique<std::shared_ptr<SettleTarget>>(target);
  if (napi_status status =
          napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, finalize_share.get(),
                                          finalize_settle_target, nullptr, settle_pull, &target->function);
      status != napi_ok) {
    return marshal::failure(status, "Create the threadsafe function of ReadableStream pull failed");
  }
  finalize_share.release();  // the host's until the finaliser runs
  {
    std::lock_guard lock(target->mutex);
    target->hook_registered = true;
  }
  if (napi_status status = napi_add_env_cleanup_hook(env, abort_settle_target, target.get());
      status != napi_ok) {
    {
      std::lock_guard lock(target->mutex);
      target->hook_registered = false;
    }
    abort_settle_target(target.get());
    return marshal::failure(status, "Add the clean-up hook of ReadableStream pull failed");
  }
  request.target = std::move(target);
  return promise;
}

marshal::Result<StateShare*> callback_state(napi_env env, napi_callback_info info, napi_value* arg) {
  size_t argc = 1;
  void* data = nullptr;
  if (napi_status status = napi_get_cb_info(env, info, &argc, arg, nullptr, &data);
      status != napi_ok || data == nullptr) {
    return marshal::failure(status == napi_ok ? napi_invalid_arg : status,
                            "Get ReadableStream.pull callback info failed");
  }
  return static_cast<StateShare*>(data);
}

marshal::Result<napi_value> pull_one(napi_env env, napi_callback_info info) {
  napi_value controller = nullptr;
  marshal::Result<StateShare*> state = callback_state(env, info, &controller);
  if (!state) return unexpected(std::move(state).error());
  OutputState& output = ***state;
  marshal::Result<Controller> functions = controller_of(env, controller);
  if (!functions) return unexpected(std::move(functions).error());
  if (output.queue->cancelled()) return undefined_value(env, "Failed to create napi undefined value");

  // An item already waiting settles the pull here: no thread is woken twice.
  if (output.pulls_in_flight == 0) {
    if (std::optional<OutputQueue::Taken> taken = output.queue->try_take()) {
      return settled_at_once(env, deliver(env, output, std::move(*taken), *functions));
    }
  }

  auto request = std::make_unique<PullRequest>();
  request->state = **state;
  marshal::Result<marshal::RetainedRef> controller_ref = referenced(env, controller);
  if (!controller_ref) return unexpected(std::move(controller_ref).error());
  request->controller = std::move(*controller_ref);

  marshal::Result<napi_value> promise = prepare_settlement(env, *request);
  if (!promise) return promise;
  ++output.pulls_in_flight;
  const std::shared_ptr<OutputQueue> queue = request->state->queue;
  queue->take(runtime::runtime_executor(), [request = std::move(request)](OutputQueue::Taken item) mutable {
    request->item = std::move(item);
    send_to_settle(std::move(request));
  });
  return promise;
}

napi_value pull(napi_env env, napi_callback_info info) {
  return marshal::value_or_throw(env, pull_one(env, info));
}

napi_value cancel(napi_env env, napi_callback_info info) {
  napi_value reason = nullptr;  // not read
  if (marshal::Result<StateShare*> state = callback_state(env, info, &reason)) (**state)->queue->cancel();
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  return undefined;
}

// ---- the stream

void free_state_share(napi_env, void* data, void*) { delete static_cast<StateShare*>(data); }

// A native function holding a share of the state until the engine collects it.
marshal::Result<void> set_source_function(napi_env env, napi_value source, const char* name,
                                          napi_callback callback, const StateShare& state,
                                          const char* create_text) {
  auto share = std::make_unique<StateShare>(state);
  napi_value function = nullptr;
  if (napi_status status =
          napi_create_function(env, name, NAPI_AUTO_LENGTH, callback, share.get(), &function);
      status != napi_ok) {
    return marshal::failure(status, create_text);
  }
  if (napi_status status = napi_add_finalizer(env, function, share.get(), free_state_share, nullptr, nullptr);
      status != napi_ok) {
    return marshal::failure(status, "Failed to add invoke to underlying source");
  }
  share.release();
  if (napi_status status = napi_set_named_property(env, source, name, function); status != napi_ok) {
    return marshal::failure(status, "");
  }
  return {};
}

marshal::Result<void> set_bytes_type(napi_env env, napi_value source) {
  napi_value value = nullptr;
  if (napi_status status = napi_create_string_utf8(env, "bytes", NAPI_AUTO_LENGTH, &value);
      status != napi_ok) {
    return marshal::failure(status, "Failed to convert `bytes` to a JavaScript string");
  }
  napi_value key = nullptr;
  if (napi_status status = napi_create_string_utf8(env, "type", NAPI_AUTO_LENGTH, &key); status != napi_ok) {
    return marshal::failure(status, "Failed to create property key with `type`");
  }
  if (napi_status status = napi_set_property(env, source, key, value); status != napi_ok) {
    return marshal::failure(status, "Failed to set property with field `type`");
  }
  return {};
}

}  // namespace

marshal::Result<napi_value> make_output_stream(napi_env env, OutputReceiver receiver,
                                               marshal::CodecCaller caller) {
  napi_value global = nullptr;
  if (napi_status status = napi_get_global(env, &global); status != napi_ok) {
    return marshal::failure(status, "Failed to get the global object");
  }
  napi_value constructor = nullptr;
  if (napi_status status = napi_get_named_property(env, global, "ReadableStream", &constructor);
      status != napi_ok) {
    return marshal::failure(status, "Failed to get ReadableStream from the global object");
  }
  const StateShare state =
      std::make_shared<OutputState>(OutputState{std::make_shared<OutputQueue>(std::move(receiver)), caller});

  napi_value source = nullptr;
  if (napi_status status = napi_create_object(env, &source); status != napi_ok) {
    return marshal::failure(status, "Failed to create napi Object");
  }
  if (auto set = set_source_function(env, source, "pull", pull, state, "Failed to create pull function");
      !set) {
    return unexpected(std::move(set).error());
  }
  if (auto set =
          set_source_function(env, source, "cancel", cancel, state, "Failed to create cancel function");
      !set) {
    return unexpected(std::move(set).error());
  }
  if (auto set = set_bytes_type(env, source); !set) return unexpected(std::move(set).error());

  napi_value stream = nullptr;
  if (napi_status status = napi_new_instance(env, constructor, 1, &source, &stream); status != napi_ok) {
    return marshal::failure(status, "Create ReadableStream instance failed");
  }
  return stream;
}

}  // namespace snapframe::web_stream
